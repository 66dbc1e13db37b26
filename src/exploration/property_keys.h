#pragma once
#include <cstdint>

class SymbolicState;

// The vocabulary of settings that reach stages through `setProperty`. Every key is one global
// character array; senders pass that array and receivers compare the address they receive with
// it, never the text, so a key string built elsewhere is not recognised. Beside each key: the
// value that travels with it. A flag or number is a pointer to the sender's variable, valid only
// during the call (copy it); an object is the object pointer (retain a counted one you keep and
// release the one kept before); a presence key carries null and acts by arriving at all.

/// A cost or priority of a symbolic state (smaller is better). Cost keys carry a pointer to one
/// of these, or null, so that a function pointer never has to pass as a data pointer.
struct CostFunction {
  std::int32_t (*function)(const SymbolicState *state);
  /// The least amount by which one transition raises the cost (0: it may leave it as it is).
  /// A search that bounds the cost learns from it which states can no longer lead below the
  /// bound. It must never exceed what a transition adds.
  std::int32_t leastStep = 0;
};

namespace verifier {
extern const char SYSTEM[];           // System*: the compiled model (counted; a keeper retains it)
extern const char COLOR_STATE_SET[];  // CSS*: the state store of this configuration (counted)
extern const char STATE_ORDER[];      // const int*: 0 queue, 1 stack, 2 priority
extern const char PASSEDSIZE[];       // const int*: bit-state hash bits (below 5 counts as 5)
extern const char SPACEOPT[];         // const int*: the reduction option, 0 to 3
extern const char SCALARSET_INFO[];   // const ScalarsetInfo*
extern const char EXTRAPOLATE_LU[];   // const bool*: lower/upper-bound extrapolation chosen
extern const char USE_POLYHEDRA[];    // const bool*
extern const char TRACESTORE[];       // TraceSource*: the trace store (counted), or null for none
extern const char EXPRESSION_INFO[];  // const ExtrapolationInfo*: clock bounds of model and query
extern const char SILENT[];           // const bool*: true when no progress is reported
extern const char PRUNING[];          // const CostFunction*, or null
extern const char PRIORITYFUNCTION[]; // const CostFunction*: the priority of the priority order
extern const char TARGET_ORDER[];     // presence: null
extern const char RANDOMISE[];        // presence: any non-null pointer (not read) switches it on
extern const char MINCOST[];      // const int*: best cost bound (1073741823 none); keep the pointer
extern const char STOP[];         // const bool*: true
extern const char REACHEDSTATE[]; // SymbolicState*: the goal state
extern const char CHECKTRACE[];   // presence: null
extern const char JOB[];          // AbstractJob*: the job of the run
extern const char EXPRESSION[];   // Expression*: the compiled property expression (counted)
extern const char SUP_FEEDBACK[]; // int*: array of (sup, inf, found) triples, or null
extern const char DBM_OK_POL_NOK[]; // bool*: written by the receiver (see writableFlag)
extern const char STATISTICS[];     // StatisticsCollector*: the job's collector (counted)
extern const char RECORD_SOURCE[];  // SymbolicState*: receives each guard-restricted source state
extern const char ACTIVEPROC[];     // the table of active processes
extern const char DORVU_DRIFT[];    // const bool*
extern const char REDUCE[];         // const bool*: representation is compact
extern const char REUSE[];          // const bool*: the reuse option
extern const char REUSE_KEYS[];     // const bool*: the search order is breadth-first
extern const char SUPCOST[];        // const CostFunction*, or null
extern const char INFCOST[];        // const CostFunction*, or null
extern const char TURN_ACTION[];    // a value of the server's transition listing (not read)

// Statistical checking.
extern const char FEEDBACK[];         // std::string*: the result text a checker writes
extern const char SMCSTRATEGY[];      // the strategy object (null)
extern const char SMCCOVER[];         // const bool*: coverage recording
extern const char DELTATIME[];        // const double*: the time step
extern const char DELTAMINUS[];       // const double*: lower side of the indifference region
extern const char DELTAPLUS[];        // const double*: upper side of the indifference region
extern const char ALPHA[];            // const double*: error probability
extern const char BETA[];             // const double*: error probability
extern const char EPSILON[];          // const double*: precision
extern const char PROBABILITY[];      // const double*: the bound of a hypothesis test
extern const char HISTOWIDTH[];       // const double*: histogram bucket width
extern const char HISTOBARS[];        // const int*: histogram bucket count
extern const char CMPPARAM[];         // const bool*: the parametric comparison option
extern const char RATIO_U0[];         // const double*: comparison ratio u0
extern const char RATIO_U1[];         // const double*: comparison ratio u1
extern const char NBRUNS[];           // const int*: number of runs
extern const char SMCLOG[];           // const bool*: per-run log
extern const char SMCLOGFILENAME[];   // const char* const*: the log file name (may point to null)
extern const char OPTIONTRACE[];      // const int*: the trace option
extern const char SMCSTOPCONDITION[]; // Expression*: the stop condition
extern const char SMCRESOLUTION[];    // const int*: the resolution
extern const char SMCSAMPLINGTIME[];  // const double*: the sampling time
extern const char MEASUREMITLDEPTH[]; // const bool*
extern const char SMCDELAYVARIABLE[]; // the delay variable

// In the vocabulary, but neither sent nor read by any stage.
extern const char VORNSTRATEGY[];            // unused
extern const char FILTERSTRATEGY[];          // unused
extern const char LEARNINGOUTPUT[];          // unused
extern const char LEARNINGEVALUATIONS[];     // unused
extern const char LEARNINGBUCKETSIZE[];      // unused
extern const char LEARNINGGOODRUNS[];        // unused
extern const char LEARNINGMAXRUNS[];         // unused
extern const char RUNBOUND[];                // unused
extern const char EXTRAPOLATOR_FILTER[];     // unused
extern const char EDGESELECTOR[];            // unused
extern const char PRUNE_SATISFYING_STATES[]; // unused
extern const char REMAINING[];               // unused

/// Every "verifier:" key, then every stage name of the registry, then null.
extern const char *const keyTable[];
/// The number of entries of `keyTable` before its null.
extern const unsigned keyTableSize;

/// The writable flag behind a key whose receiver answers through it ("verifier:DBM_OK_POL_NOK").
/// The sender passes a `bool*` it owns; only the parameter type of `setProperty` made it const.
inline bool *writableFlag(const void *value) {
  return const_cast<bool *>(static_cast<const bool *>(value));
}

/// The object behind an object key, ready to be retained by a receiver that keeps it.
template <typename T> T *objectValue(const void *value) {
  return static_cast<T *>(const_cast<void *>(value));
}

} // namespace verifier

namespace stagenames {
// Stage names of the registry. The registry finds names by their text; these arrays are the
// spelling every caller uses.
extern const char EXTRAPOLATION_FILTER[];            // "extrapolation-filter"
extern const char VORN_EXTRAPOLATION_FILTER[];       // "vorn-extrapolation-filter"
extern const char DIFFERENCE_EXTRAPOLATION_FILTER[]; // "difference-extrapolation-filter"
extern const char LOCAL_EXTRAPOLATION_FILTER[];      // "local-extrapolation-filter"
extern const char LU_LOCAL_EXTRAPOLATION_FILTER[];   // "lu-local-extrapolation-filter"
extern const char DELAY_FILTER[];                    // "delay-filter"
extern const char SUCCESSOR_FILTER[];                // "successor-filter"
extern const char SUCCESSOR_FILTER_LIVENESS[];       // "successor-filter-liveness"
extern const char TRANSITION_FILTER[];               // "transition-filter"
extern const char TRANSITION_FILTER_LIVENESS[];      // "transition-filter-liveness"
extern const char TRACESTORE_FILTER[];               // "tracestore-filter"
extern const char COPY_FILTER[];                     // "copy-filter"
extern const char PRIORITY_FILTER[];                 // "priority-filter"
extern const char QUERY_FILTER[];                    // "query-filter"
extern const char POLYHEDRA_FILTER[];                // "polyhedra-filter"
extern const char EXPANSION_FILTER[];                // "expansion-filter"
extern const char CANONIZE_FILTER[];                 // "canonize-filter"
extern const char REACHABILITY_FILTER[];             // "reachability-filter"
extern const char DISTANCE_FILTER[];                 // "distance-filter"
extern const char PASSED_WAITING_LIST[];             // "passed-waiting-list"
extern const char PASSED_LIST[];                     // "passed-list"
extern const char SYMMETRY_FILTER[];                 // "symmetry-filter"
extern const char PROGRESS_FILTER[];                 // "progress-filter"
extern const char SORTING_FILTER[];                  // "sorting-filter"
} // namespace stagenames

namespace zonekeys {
// Settings of the zone storages, kept apart from the "verifier:" table.
extern const char EXACT_RELATION[]; // const bool*: exact inclusion instead of the quick test
extern const char SIZE[];           // unused
extern const char FLAG[];           // unused
/// The three entries above.
extern const char *const baseKeyTable[3];
} // namespace zonekeys
