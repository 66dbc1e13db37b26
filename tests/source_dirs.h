#pragma once
// Where a test or benchmark binary finds the source tree and its own folder's fixtures. The
// folders are compiled into one small generated source per binary rather than given to every
// source file as a definition, so that the other sources compile the same in every clone and a
// clone's build reuses the compile cache another clone filled.
//
// Both macros stand for a std::string and still join with a string literal written after them,
// as a path literal did: `KARVEL_TEST_DIR "/fixtures/a.xml"` is the folder plus "/fixtures/a.xml".

#include <string>

std::string karvelSourceDir();
std::string karvelTestDir();

#define KARVEL_SOURCE_DIR karvelSourceDir() + ""
#define KARVEL_TEST_DIR karvelTestDir() + ""
