/*
 * Finds the transitions that a symbolic state offers and sends each one, together with that state,
 * to the next stage. The tables are sized once from the model's edges; for each state the block
 * cursors are rewound, edges without synchronisation go out during the scan, and the others are
 * filed by channel and then combined into handshakes or broadcasts. A single item and a single
 * transition buffer are refilled for every emission. An item with an empty transition comes last
 * and gives the state away.
 */
#include "exploration/transition_filter.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include "base/exceptions.h"
#include "exploration/property_keys.h"
#include "model/channel_table.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"

namespace {

// The process index serves both as the slot in a state and as the row in the broadcast tables.
std::uint32_t processOf(const Edge *edge) {
  return static_cast<std::uint32_t>(edge->getProcess()->getIndex());
}

} // namespace

// A location without a row counts as having no outgoing edges. The empty list is static because
// the caller gets a reference that must outlive this call.
const std::vector<EdgeRef> &TransitionFilter::outgoingOf(const Process &process,
                                                         const Location &location) {
  static const std::vector<EdgeRef> kNone;
  const std::vector<std::vector<EdgeRef>> &outgoing = process.getOutgoing();
  const auto local = static_cast<std::size_t>(location.getLocalIndex());
  return local < outgoing.size() ? outgoing[local] : kNone;
}

// Slots number the static processes first and the dynamic ones after them: with 3 static
// processes, slot 4 is dynamic template 1. The split relies on `processCount_` from the last
// `prepare`.
const Process &TransitionFilter::processAt(std::uint32_t slot) const {
  if (slot < processCount_) {
    return *system_->getProcesses()[slot];
  }
  return *system_->getDynamicTemplates()[slot - processCount_];
}

// Only stores the system. The tables still describe the previous one until `prepare` runs again.
void TransitionFilter::setProperty(const char *key, const void *value) {
  if (key == verifier::SYSTEM) {
    system_ = SystemRef(static_cast<System *>(const_cast<void *>(value)));
  }
}

// Rebuilds every table from scratch, so it can run again in the middle of an exploration when
// `startScan` meets a newly compiled process.
void TransitionFilter::prepare() {
  if (!system_) {
    throw Bug("The transition stage was prepared without a system");
  }
  // Every process the system holds: the static ones, then the dynamic ones compiled so far,
  // each at the slot of its index.
  std::vector<const Process *> processes;
  for (const ProcessRef &process : system_->getProcesses()) {
    processes.push_back(process.get());
  }
  processCount_ = static_cast<std::uint32_t>(processes.size());
  for (const ProcessRef &process : system_->getDynamicTemplates()) {
    processes.push_back(process.get());
  }
  slotCount_ = static_cast<std::uint32_t>(processes.size());
  channelCount_ = static_cast<std::uint32_t>(getChannels().size());
  maxReceivers_ = 0;

  // Per channel, the sum over processes of the most emitting (receiving) edges one location of
  // the process can have on it: each process stands in one location, so this bounds what one
  // state can enable.
  std::vector<std::uint32_t> sendSize(channelCount_, 0);
  std::vector<std::uint32_t> receiveSize(channelCount_, 0);
  std::vector<std::uint32_t> sendHere(channelCount_);
  std::vector<std::uint32_t> receiveHere(channelCount_);
  std::vector<std::uint32_t> sendMax(channelCount_);
  std::vector<std::uint32_t> receiveMax(channelCount_);
  for (const Process *process : processes) {
    std::fill(sendMax.begin(), sendMax.end(), 0);
    std::fill(receiveMax.begin(), receiveMax.end(), 0);
    for (const std::vector<EdgeRef> &edges : process->getOutgoing()) {
      std::fill(sendHere.begin(), sendHere.end(), 0);
      std::fill(receiveHere.begin(), receiveHere.end(), 0);
      for (const EdgeRef &edge : edges) {
        for (const std::int32_t value : edge->getChannels()) {
          // The sign tells emitting (positive) from receiving (negative), and the magnitude is a
          // channel number counted from 1, so -3 adds to `receiveHere[2]`. Widening first keeps
          // the negation of the smallest 32-bit value from overflowing.
          const std::int64_t channel = value < 0 ? -static_cast<std::int64_t>(value) : value;
          if (channel == 0 || channel > channelCount_) {
            continue;
          }
          ++(value > 0 ? sendHere : receiveHere)[static_cast<std::size_t>(channel - 1)];
        }
      }
      for (std::uint32_t c = 0; c < channelCount_; ++c) {
        // The maximum over locations is enough: a process with 2 receiving edges in one location
        // and 3 in another adds 3 to the block, not 5.
        sendMax[c] = std::max(sendMax[c], sendHere[c]);
        receiveMax[c] = std::max(receiveMax[c], receiveHere[c]);
      }
    }
    for (std::uint32_t c = 0; c < channelCount_; ++c) {
      sendSize[c] += sendMax[c];
      receiveSize[c] += receiveMax[c];
      // The largest count for one process on one channel becomes the row width of
      // `broadcastTable_`.
      maxReceivers_ = std::max(maxReceivers_, receiveMax[c]);
    }
  }

  sendBegin_.assign(channelCount_ + 1, 0);
  receiveBegin_.assign(channelCount_ + 1, 0);
  // All send blocks come first, then all receive blocks. Send sizes 2, 1 and receive sizes 1, 3
  // give send begins 0, 2 and receive begins 3, 4, with 7 slots in total. The sum is kept in 64
  // bits so that the check below sees the true total.
  std::uint64_t offset = 0;
  for (std::uint32_t c = 0; c < channelCount_; ++c) {
    sendBegin_[c] = static_cast<std::uint32_t>(offset);
    offset += sendSize[c];
  }
  for (std::uint32_t c = 0; c < channelCount_; ++c) {
    receiveBegin_[c] = static_cast<std::uint32_t>(offset);
    offset += receiveSize[c];
  }
  if (offset > std::numeric_limits<std::uint32_t>::max()) {
    throw Bug("The transition stage's edge table is too large");
  }
  // The entry past the last block closes both layouts: the send blocks end where the receive
  // blocks begin.
  sendBegin_[channelCount_] = channelCount_ > 0 ? receiveBegin_[0] : 0;
  receiveBegin_[channelCount_] = static_cast<std::uint32_t>(offset);
  edgeSlots_.assign(static_cast<std::size_t>(offset), nullptr);
  sendEnd_.assign(channelCount_, 0);
  receiveEnd_.assign(channelCount_, 0);
  // A transition has at most one edge per process plus the closing null; the minimum of 3 fits a
  // handshake pair with its null. The buffer is never empty after this, which `startScan` uses to
  // tell that `prepare` has run.
  transitionBuffer_.assign(std::max<std::size_t>(slotCount_ + 1, 3), nullptr);
  broadcastTable_.assign(static_cast<std::size_t>(slotCount_) * maxReceivers_, nullptr);
  broadcastCounts_.assign(slotCount_, 0);
  broadcastProcesses_.clear();
  // Each process enters this list at most once per emitter, so the reserved space suffices and
  // `push_back` does not reallocate.
  broadcastProcesses_.reserve(slotCount_);
}

// Until the end marker is sent, the state belongs to this stage, so a failure during enumeration
// recycles it here. A failure in the last call must not, because the state has already been handed
// over. Only the answer to the end marker is returned.
bool TransitionFilter::put(SymbolicState *state) {
  Successor item;
  item.state = state;
  try {
    enumerate(item, *state);
  } catch (...) {
    item.extra = nullptr;
    state->recycle();
    throw;
  }
  // The end marker hands the state to the stages behind; from here on it is theirs.
  transitionBuffer_[0] = nullptr;
  item.transition = Transition::intern(transitionBuffer_.data());
  bool answer = false;
  try {
    answer = next->put(&item);
  } catch (...) {
    item.extra = nullptr;
    throw;
  }
  item.extra = nullptr;
  return answer;
}

void TransitionFilter::startScan(const SymbolicState &state) {
  if (!system_ || transitionBuffer_.empty()) {
    throw Bug("The transition stage was used before it was prepared");
  }
  // A dynamic process compiled after `prepare` has no rows in the tables yet; the system's
  // processes only ever grow, so preparing again covers it and is rare.
  const auto slots = static_cast<std::uint32_t>(state.getSlotCount());
  // Slots past the known ones matter only when a process occupies them, which a non-null location
  // shows.
  for (std::uint32_t slot = slotCount_; slot < slots; ++slot) {
    if (state.getLocation(slot) != nullptr) {
      if (processCount_ + system_->getDynamicTemplates().size() <= slot) {
        throw Bug("A symbolic state holds a process that its system does not have");
      }
      prepare();
      break;
    }
  }
  // Setting each end to its begin empties the blocks without touching the edge slots. The closing
  // entry is left out because the end arrays have one element fewer.
  std::copy(sendBegin_.begin(), sendBegin_.end() - 1, sendEnd_.begin());
  std::copy(receiveBegin_.begin(), receiveBegin_.end() - 1, receiveEnd_.begin());
}

// When some process stands in a committed location, a transition goes out only if at least one of
// its participants does.
void TransitionFilter::enumerate(Successor &item, SymbolicState &state) {
  startScan(state);
  const bool committed = state.hasCommittedLocation();
  bool anyEmitter = false;

  scanEnabledEdges(state, [&](Edge *edge, const Location &location, std::int32_t value) {
    if (!acceptsSynchronisation(value)) {
      return;
    }
    if (value == 0) {
      if (!committed || location.isCommitted()) {
        transitionBuffer_[0] = edge;
        emit(item, 1);
      }
      return;
    }
    collect(edge, value);
    anyEmitter = anyEmitter || value > 0;
  });
  // Receivers cannot act alone, so without an emitter no channel needs a look.
  if (!anyEmitter) {
    return;
  }

  const std::vector<ChannelInfo> &channels = getChannels();
  for (std::uint32_t c = 0; c < channelCount_; ++c) {
    if (sendEnd_[c] == sendBegin_[c]) {
      continue;
    }
    // A broadcast goes out even when nobody receives it, whereas a handshake needs a partner.
    if (channels[c].broadcast) {
      emitBroadcasts(item, state, c, committed);
    } else if (receiveEnd_[c] != receiveBegin_[c]) {
      emitHandshakes(item, state, c, committed);
    }
  }
}

// Files an edge at the cursor of its channel's block. The value must not be 0, which `enumerate`
// has already handled, since channel 0 has no block.
void TransitionFilter::collect(Edge *edge, std::int32_t value) {
  // The tables hold exactly the values the compiler recorded per edge; anything else would write
  // into the next channel's block.
  const std::int64_t channel = value < 0 ? -static_cast<std::int64_t>(value) : value;
  if (channel > channelCount_ || edge->getChannels().count(value) == 0) {
    throw Bug("Synchronisation value " + std::to_string(value) +
              " lies outside the channels recorded for its edge");
  }
  const auto c = static_cast<std::size_t>(channel - 1);
  std::uint32_t &cursor = value > 0 ? sendEnd_[c] : receiveEnd_[c];
  // The next block's begin is this block's limit; the closing entry makes that hold for the last
  // channel too.
  const std::uint32_t limit = value > 0 ? sendBegin_[c + 1] : receiveBegin_[c + 1];
  if (cursor >= limit) {
    throw Bug("More enabled edges on channel " + std::to_string(channel) +
              " than the model's locations allow");
  }
  edgeSlots_[cursor++] = edge;
}

// The null ends the edge list, so leftovers of a longer earlier transition behind it do no harm.
// The next stage's answer is ignored here.
void TransitionFilter::emit(Successor &item, std::size_t length) {
  transitionBuffer_[length] = nullptr;
  item.transition = Transition::intern(transitionBuffer_.data());
  next->put(&item);
}

// Each sender is paired with each receiver of another process: 2 senders and 3 receivers, all in
// different processes, give 6 transitions.
void TransitionFilter::emitHandshakes(Successor &item, SymbolicState &state, std::uint32_t c,
                                      bool committed) {
  for (std::uint32_t x = sendBegin_[c]; x < sendEnd_[c]; ++x) {
    Edge *sender = edgeSlots_[x];
    const std::uint32_t senderProcess = processOf(sender);
    const bool senderCommitted = state.getLocation(senderProcess)->isCommitted();
    for (std::uint32_t y = receiveBegin_[c]; y < receiveEnd_[c]; ++y) {
      Edge *receiver = edgeSlots_[y];
      const std::uint32_t receiverProcess = processOf(receiver);
      if (receiverProcess == senderProcess) {
        continue;
      }
      if (committed && !senderCommitted && !state.getLocation(receiverProcess)->isCommitted()) {
        continue;
      }
      transitionBuffer_[0] = sender;
      transitionBuffer_[1] = receiver;
      emit(item, 2);
    }
  }
}

// Every process with enabled receivers must take part with exactly one of its edges, so a process
// with several of them multiplies the number of transitions.
void TransitionFilter::emitBroadcasts(Successor &item, SymbolicState &state, std::uint32_t c,
                                      bool committed) {
  for (std::uint32_t x = sendBegin_[c]; x < sendEnd_[c]; ++x) {
    Edge *sender = edgeSlots_[x];
    const std::uint32_t senderProcess = processOf(sender);
    bool anyCommitted = state.getLocation(senderProcess)->isCommitted();

    // The receive block is in process order, so the processes with receivers come out sorted.
    // The counts of the previous emitter are cleared here rather than after it, so that an
    // exception thrown behind this stage leaves nothing stale for the next state.
    resetBroadcastCounts();
    for (std::uint32_t y = receiveBegin_[c]; y < receiveEnd_[c]; ++y) {
      Edge *receiver = edgeSlots_[y];
      const std::uint32_t p = processOf(receiver);
      if (p == senderProcess) {
        continue;
      }
      std::uint32_t &count = broadcastCounts_[p];
      if (count == 0) {
        broadcastProcesses_.push_back(p);
        anyCommitted = anyCommitted || state.getLocation(p)->isCommitted();
      }
      broadcastTable_[static_cast<std::size_t>(p) * maxReceivers_ + count] = receiver;
      ++count;
    }

    // This can be decided only now, since any receiving process may supply the committed location.
    if (committed && !anyCommitted) {
      continue;
    }
    const std::uint32_t combinations =
        combinationsOf(broadcastProcesses_, broadcastCounts_, state, c);
    const std::size_t length = broadcastProcesses_.size() + 1;
    // Reads k as a number with mixed bases, one digit per process. With counts 2 and 3 there are 6
    // combinations, and k = 3 gives 3 % 2 = 1, then 1 % 3 = 1, the second edge of both. Without
    // receivers the single round sends the emitter alone.
    for (std::uint64_t k = 0; k < combinations; ++k) {
      std::uint64_t r = k;
      transitionBuffer_[0] = sender;
      std::size_t at = 1;
      for (const std::uint32_t p : broadcastProcesses_) {
        const std::uint32_t count = broadcastCounts_[p];
        transitionBuffer_[at++] = broadcastTable_[static_cast<std::size_t>(p) * maxReceivers_ +
                                                  static_cast<std::size_t>(r % count)];
        r /= count;
      }
      emit(item, length);
    }
  }
  resetBroadcastCounts();
}

// Clears only the counts of listed processes, so the list has to be emptied last.
void TransitionFilter::resetBroadcastCounts() {
  for (const std::uint32_t p : broadcastProcesses_) {
    broadcastCounts_[p] = 0;
  }
  broadcastProcesses_.clear();
}

// An empty list yields 1. With 2 receivers each, 31 processes still pass, but 32 reach 2^32 and
// throw.
std::uint32_t TransitionFilter::combinationsOf(const std::vector<std::uint32_t> &processes,
                                               const std::vector<std::uint32_t> &counts,
                                               SymbolicState &state, std::uint32_t c) const {
  // Each count is at most 2^32 - 1 and the product is checked after every factor, so it never
  // wraps in 64 bits.
  std::uint64_t combinations = 1;
  for (const std::uint32_t p : processes) {
    combinations *= counts[p];
    if (combinations > std::numeric_limits<std::uint32_t>::max()) {
      throwExplosion(state, c);
    }
  }
  return static_cast<std::uint32_t>(combinations);
}

// Must not return, as `combinationsOf` would go on multiplying. The state is printed before `put`
// catches the exception and recycles it.
void TransitionFilter::throwExplosion(SymbolicState &state, std::uint32_t c) const {
  std::ostringstream text;
  state.printWithMask(text, nullptr);
  throw SuccessorException(text.str().c_str(), getChannels()[c].name.c_str(),
                           "$Combinatorial_explosion_caused_overflow");
}
