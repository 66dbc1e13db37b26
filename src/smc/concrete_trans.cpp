/*
 * Fires one move of a chosen process on a concrete state, changing the state in place. The entry
 * point either replays a transition that the item already carries, or gathers in one pass the
 * chosen process's enabled edges and the enabled receiving edges of the others, then draws one
 * edge and joins the receivers on its channel. Either way the locations move first, the updates
 * run next, and the invariants decide whether the state goes on to the next stage. The lists are
 * members reused from step to step: each drawn step empties them first, and the system must be set
 * before they are sized.
 */
#include "smc/concrete_trans.h"

#include <algorithm>
#include <limits>

#include "exploration/property_keys.h"
#include "model/channel_table.h"
#include "model/concrete_state.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/location.h"
#include "model/process.h"
#include "smc/run_instances.h"

namespace {

std::int32_t slotOf(const Edge *edge) { return edge->getProcess()->getIndex(); }

} // namespace

void ConcreteTrans::setProperty(const char *key, const void *value) {
  if (key == verifier::SYSTEM) {
    systemRef_ = SystemRef(static_cast<System *>(const_cast<void *>(value)));
    // The error reports read this plain pointer, so it is set together with the reference.
    system = systemRef_.get();
  } else if (key == verifier::SMCSTRATEGY) {
    strategy_ =
        base::ObjectRef<base::Object>(static_cast<base::Object *>(const_cast<void *>(value)));
  } else if (key == verifier::FEEDBACK) {
    feedback = static_cast<std::string *>(const_cast<void *>(value));
  } else if (key == verifier::SMCCOVER) {
    cover_ = value != nullptr && *static_cast<const bool *>(value);
  }
}

void ConcreteTrans::prepare() {
  if (system == nullptr) {
    throw Bug("The concrete transition step was prepared without a system");
  }
  slots_ =
      system->getProcessCount() + static_cast<std::int32_t>(system->getDynamicTemplates().size());
  // Entry n - 1 of the receiver lists belongs to channel n, as channel 0 stands for no
  // synchronisation.
  channels_ = static_cast<std::int32_t>(getChannels().size());
  receivers_.resize(static_cast<std::size_t>(channels_));
  // A run that spawns processes one by one prepares again at each new one: the lists grow by
  // half their room at least, so that it pays for the slots only now and then. `joined_` is all
  // zero between steps.
  const auto wanted = static_cast<std::size_t>(slots_) + 1;
  // One edge per slot and the closing null: 5 slots need room for 6. With room for 10 and 11
  // wanted, 15 are reserved.
  if (transition_.capacity() < wanted) {
    transition_.reserve(std::max(wanted, transition_.capacity() + transition_.capacity() / 2));
  }
  if (joined_.size() < static_cast<std::size_t>(slots_)) {
    joined_.resize(static_cast<std::size_t>(slots_), 0);
  }
}

// Draws until a candidate can be taken. Dropping those without a usable branch and drawing again
// leaves the choice uniform among the rest. The candidate and channel lists run in parallel and
// must shrink together.
bool ConcreteTrans::choose(ConcreteState &state, std::int32_t &channel) {
  while (!candidates_.empty()) {
    const auto count = static_cast<std::int32_t>(candidates_.size());
    const auto k = static_cast<std::size_t>(random_.uniformInt(count - 1));
    Edge *candidate = candidates_[k];
    transition_.assign(1, candidate);
    // The channel remains the candidate's own, even when another branch of its branch point
    // replaces the edge below.
    channel = candidateChannels_[k];
    const std::int32_t key = candidate->getBranchPoint();
    if (key == 0) {
      return true;
    }
    // Summed in 64 bits, so that large weights cannot overflow before the range test below.
    // Negative weights count as zero, here and in the second pass alike, or the two sums would
    // disagree.
    std::int64_t total = 0;
    for (const auto &[branchKey, edge] : branches_) {
      if (branchKey == key) {
        const std::int32_t w =
            edge->getProbability() != nullptr ? edge->getProbability()->evaluate(&state) : 1;
        total += std::max(w, 0);
      }
    }
    if (total != 0) {
      if (total > std::numeric_limits<std::int32_t>::max()) {
        throw Bug("The branch weights of one branch point exceed the integer range");
      }
      const std::int64_t r = random_.uniformInt(static_cast<std::int32_t>(total - 1));
      std::int64_t sum = 0;
      for (const auto &[branchKey, edge] : branches_) {
        if (branchKey != key) {
          continue;
        }
        const std::int32_t w =
            edge->getProbability() != nullptr ? edge->getProbability()->evaluate(&state) : 1;
        sum += std::max(w, 0);
        // With weights 2, 0 and 3 the total is 5 and r runs from 0 to 4: 0 and 1 take the first
        // branch, 2 to 4 the third. A branch of weight zero leaves the sum unchanged and so is
        // never taken.
        if (sum >= r + 1) {
          transition_[0] = edge;
          break;
        }
      }
      return true;
    }
    // No branch can be taken: drop the candidate, the last one takes its place.
    candidates_[k] = candidates_.back();
    candidates_.pop_back();
    candidateChannels_[k] = candidateChannels_.back();
    candidateChannels_.pop_back();
  }
  return false;
}

// Compacts both lists in place; the write position never passes the read position. Moves without a
// send are dropped too, and if nothing is kept the draw that follows fails.
void ConcreteTrans::keepCommittedBroadcasts() {
  std::size_t kept = 0;
  for (std::size_t k = 0; k < candidates_.size(); ++k) {
    const std::int32_t c = candidateChannels_[k];
    if (c <= 0 || static_cast<std::size_t>(c) > receivers_.size()) {
      continue;
    }
    const std::vector<Edge *> &listening = receivers_[static_cast<std::size_t>(c) - 1];
    if (std::any_of(listening.begin(), listening.end(),
                    [](const Edge *edge) { return edge->getSource()->isCommitted(); })) {
      candidates_[kept] = candidates_[k];
      candidateChannels_[kept] = c;
      ++kept;
    }
  }
  candidates_.resize(kept);
  candidateChannels_.resize(kept);
}

// Expects a list closed by null. All participants reach their targets before any update runs, and
// each loses its pending delay.
bool ConcreteTrans::fire(ConcreteState &state, Edge *const *transition) {
  for (Edge *const *e = transition; *e != nullptr; ++e) {
    const std::int32_t slot = slotOf(*e);
    if (pendingDelays) {
      pendingDelays->clear(slot);
    }
    state.setLocation(static_cast<std::uint32_t>(slot), (*e)->getTarget());
  }
  system->applyUpdates(&state, transition);
  // Counted before the invariants are tested, so a step that violates one counts as well.
  ++*(stepCounter != nullptr ? stepCounter : &ownSteps_);
  return checkAndEmit(state, transition);
}

bool ConcreteTrans::checkAndEmit(ConcreteState &state, Edge *const *transition) {
  // An idle location has no invariant.
  for (const std::int32_t i : state.actingSlots()) {
    const Location *location = state.getLocation(static_cast<std::uint32_t>(i));
    if (location != nullptr && location->getInvariant() != nullptr &&
        location->getInvariant()->evaluate(&state) == 0) {
      reportSanityViolation(state, transition, i);
      return false;
    }
  }
  if (next == nullptr) {
    throw Bug("The concrete transition step has no next stage");
  }
  return next->put(&state);
}

bool ConcreteTrans::put(ConcreteSuccessor *item) {
  if (item == nullptr || item->state == nullptr || system == nullptr) {
    throw Bug("The concrete transition step needs an item with a state and a system");
  }
  ConcreteState &state = *item->state;
  // A ready transition is fired as it stands, with no guard or channel evaluated here.
  if (!item->transition.isNull()) {
    return fire(state, item->transition.edges());
  }
  candidates_.clear();
  candidateChannels_.clear();
  branches_.clear();
  for (std::vector<Edge *> &list : receivers_) {
    list.clear();
  }
  transition_.clear();
  transition_.push_back(nullptr);
  const std::int32_t chosen = item->process;
  if (chosen == -1) {
    return true;
  }

  // No edge leaves an idle location: it neither moves nor receives.
  const std::int32_t slots = state.getSlotCount();
  for (const std::int32_t p : state.actingSlots()) {
    const Location *location = state.getLocation(static_cast<std::uint32_t>(p));
    if (location == nullptr) {
      continue;
    }
    for (const EdgeRef &edgeRef : outgoingOf(slotProcess(*system, state, p), *location)) {
      Edge *edge = edgeRef.get();
      if (!edge->isEnabled(&state)) {
        continue;
      }
      // Zero is a move without synchronisation, a positive number a send, a negative one a
      // receive.
      const std::int32_t c = edge->getSync() != nullptr ? edge->getSync()->evaluate(&state) : 0;
      if (p == chosen) {
        if (c < 0) {
          continue;
        }
        const std::int32_t key = edge->getBranchPoint();
        if (key != 0) {
          const bool seen = std::any_of(branches_.begin(), branches_.end(),
                                        [key](const auto &b) { return b.first == key; });
          // Every enabled branch is recorded, but only the first becomes a candidate. A branch
          // point with three branches beside one plain edge is thus drawn half the time, not three
          // times in four.
          branches_.emplace_back(key, edge);
          if (seen) {
            continue;
          }
        }
        if (item->channelFilter != nullptr &&
            std::none_of(item->channelFilter->begin(), item->channelFilter->end(),
                         [c](const auto &f) { return f.second == c; })) {
          continue;
        }
        candidates_.push_back(edge);
        candidateChannels_.push_back(c);
      } else if (c < 0) {
        // A channel number from outside the table is the model's fault: never index with it.
        if (-static_cast<std::int64_t>(c) > static_cast<std::int64_t>(receivers_.size())) {
          reportUnknownChannel(state, p, c);
          return false;
        }
        // A receive on -3 goes to entry 2. Widening before the negation keeps it defined for the
        // smallest 32-bit value.
        receivers_[static_cast<std::size_t>(-static_cast<std::int64_t>(c) - 1)].push_back(edge);
      }
    }
  }

  const Location *at = state.getLocation(static_cast<std::uint32_t>(chosen));
  // Needs the complete receiver lists, hence after the loop over all slots.
  if (at != nullptr && !at->isCommitted() && state.hasCommittedLocation()) {
    keepCommittedBroadcasts();
  }

  std::int32_t channel = 0;
  if (!choose(state, channel)) {
    // The delay that chose the process is spent: it draws afresh from what holds now, a
    // spawned process as much as a static one, or it would be chosen again at once for ever.
    if (pendingDelays) {
      pendingDelays->clear(chosen);
    }
    if (item->immediate) {
      reportTimeLock(state, -1);
      return false;
    }
    // An empty transition: no location changes, no update runs and no step is counted, but the
    // invariants are still tested.
    transition_.assign(1, nullptr);
    return checkAndEmit(state, transition_.data());
  }

  if (channel > 0) {
    if (static_cast<std::size_t>(channel) > receivers_.size()) {
      reportUnknownChannel(state, chosen, channel);
      return false;
    }
    const std::int32_t sender = slotOf(transition_[0]);
    // The state may have more slots than the last sizing saw.
    if (joined_.size() < static_cast<std::size_t>(slots)) {
      joined_.resize(static_cast<std::size_t>(slots), 0);
    }
    joined_[static_cast<std::size_t>(sender)] = 1;
    bool deterministic = true;
    std::int32_t culprit = -1;
    for (Edge *receiver : receivers_[static_cast<std::size_t>(channel) - 1]) {
      const std::int32_t p = slotOf(receiver);
      // The first receiving edge of a slot joins; a second makes the input ambiguous. Edges from
      // slots 2, 5 and 2 stop at the third, with 2 as the culprit.
      if (joined_[static_cast<std::size_t>(p)] == 0) {
        transition_.push_back(receiver);
        joined_[static_cast<std::size_t>(p)] = 1;
      } else if (p != sender) {
        deterministic = false;
        culprit = p;
        break;
      }
    }
    // Clears exactly the marks set above, before the early return, since the next step relies on
    // all zeros.
    for (Edge *edge : transition_) {
      joined_[static_cast<std::size_t>(slotOf(edge))] = 0;
    }
    if (!deterministic) {
      reportInputNondeterminism(state, culprit);
      return false;
    }
  }
  // Closes the list for the loops that walk it up to null.
  transition_.push_back(nullptr);
  return fire(state, transition_.data());
}
