#pragma once

class System;
class Process;
class Location;
class Edge;

/// Visitor over the runtime model: the system, its processes, locations and edges. Every default
/// does nothing.
class ModelVisitor {
public:
  virtual ~ModelVisitor() = default;
  virtual void visitSystem(System &) {}
  virtual void visitProcess(Process &) {}
  virtual void visitLocation(Location &) {}
  virtual void visitEdge(Edge &) {}
};

/// An element of the runtime model that a ModelVisitor can visit.
class ModelElement {
public:
  virtual ~ModelElement() = default;
  virtual void accept(ModelVisitor &visitor) = 0;
};
