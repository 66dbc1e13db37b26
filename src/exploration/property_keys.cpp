/*
 * Gives each setting key and stage name its single array in memory, and lists them in tables that
 * can be walked. Setting keys work by address: a sender passes the array, and a stage's
 * `setProperty` compares pointers. Stage names work by their text instead. The tables hold
 * pointers to these same arrays, so an entry taken from `keyTable` is as good a key as the array
 * itself.
 */
#include "exploration/property_keys.h"

// The only definitions of the key strings: every sender and receiver uses these addresses.

namespace verifier {
// A const object at namespace scope is local to its file unless an earlier declaration says
// extern. The included header supplies that declaration, so without the include these arrays would
// not link with the stages that use them. `PolyhedraFilter` keeps the pointer sent under this key,
// while `PriorityFilter` only reads the system during the call and drops its cached conditions.
const char SYSTEM[] = "verifier:SYSTEM";
const char COLOR_STATE_SET[] = "verifier:COLOR_STATE_SET";
const char STATE_ORDER[] = "verifier:STATE_ORDER";
const char PASSEDSIZE[] = "verifier:PASSEDSIZE";
const char SPACEOPT[] = "verifier:SPACEOPT";
const char SCALARSET_INFO[] = "verifier:SCALARSET_INFO";
const char EXTRAPOLATE_LU[] = "verifier:EXTRAPOLATE_LU";
const char USE_POLYHEDRA[] = "verifier:USE_POLYHEDRA";
// A null value is accepted when it is set, but `PolyhedraFilter` then throws on the first goal
// that reaches it.
const char TRACESTORE[] = "verifier:TRACESTORE";
const char EXPRESSION_INFO[] = "verifier:EXPRESSION_INFO";
const char SILENT[] = "verifier:SILENT";
const char PRUNING[] = "verifier:PRUNING";
const char PRIORITYFUNCTION[] = "verifier:PRIORITYFUNCTION";
const char TARGET_ORDER[] = "verifier:TARGET_ORDER";
const char RANDOMISE[] = "verifier:RANDOMISE";
const char MINCOST[] = "verifier:MINCOST";
const char STOP[] = "verifier:STOP";
const char REACHEDSTATE[] = "verifier:REACHEDSTATE";
const char CHECKTRACE[] = "verifier:CHECKTRACE";
const char JOB[] = "verifier:JOB";
const char EXPRESSION[] = "verifier:EXPRESSION";
const char SUP_FEEDBACK[] = "verifier:SUP_FEEDBACK";
// Unlike an ordinary flag, this one is not copied: `PolyhedraFilter` stores the pointer and writes
// true through it for each goal, so the sender's variable must outlive the search.
const char DBM_OK_POL_NOK[] = "verifier:DBM_OK_POL_NOK";
const char STATISTICS[] = "verifier:STATISTICS";
const char RECORD_SOURCE[] = "verifier:RECORD_SOURCE";
const char ACTIVEPROC[] = "verifier:ACTIVEPROC";
const char DORVU_DRIFT[] = "verifier:DORVU_DRIFT";
const char REDUCE[] = "verifier:REDUCE";
const char REUSE[] = "verifier:REUSE";
// The text of REUSE is the beginning of this one. That cannot confuse a receiver, since separate
// arrays have separate addresses and no characters are compared.
const char REUSE_KEYS[] = "verifier:REUSE_KEYS";
const char SUPCOST[] = "verifier:SUPCOST";
const char INFCOST[] = "verifier:INFCOST";
const char TURN_ACTION[] = "verifier:TURN_ACTION";
const char FEEDBACK[] = "verifier:FEEDBACK";
const char SMCSTRATEGY[] = "verifier:SMCSTRATEGY";
const char SMCCOVER[] = "verifier:SMCCOVER";
const char DELTATIME[] = "verifier:DELTATIME";
const char DELTAMINUS[] = "verifier:DELTAMINUS";
const char DELTAPLUS[] = "verifier:DELTAPLUS";
const char ALPHA[] = "verifier:ALPHA";
const char BETA[] = "verifier:BETA";
const char EPSILON[] = "verifier:EPSILON";
const char PROBABILITY[] = "verifier:PROBABILITY";
const char HISTOWIDTH[] = "verifier:HISTOWIDTH";
const char HISTOBARS[] = "verifier:HISTOBARS";
const char CMPPARAM[] = "verifier:CMPPARAM";
const char RATIO_U0[] = "verifier:RATIO_U0";
const char RATIO_U1[] = "verifier:RATIO_U1";
const char NBRUNS[] = "verifier:NBRUNS";
const char SMCLOG[] = "verifier:SMCLOG";
const char SMCLOGFILENAME[] = "verifier:SMCLOGFILENAME";
const char OPTIONTRACE[] = "verifier:OPTIONTRACE";
const char SMCSTOPCONDITION[] = "verifier:SMCSTOPCONDITION";
const char SMCRESOLUTION[] = "verifier:SMCRESOLUTION";
const char SMCSAMPLINGTIME[] = "verifier:SMCSAMPLINGTIME";
const char MEASUREMITLDEPTH[] = "verifier:MEASUREMITLDEPTH";
const char SMCDELAYVARIABLE[] = "verifier:SMCDELAYVARIABLE";
const char VORNSTRATEGY[] = "verifier:VORNSTRATEGY";
const char FILTERSTRATEGY[] = "verifier:FILTERSTRATEGY";
const char LEARNINGOUTPUT[] = "verifier:LEARNINGOUTPUT";
const char LEARNINGEVALUATIONS[] = "verifier:LEARNINGEVALUATIONS";
const char LEARNINGBUCKETSIZE[] = "verifier:LEARNINGBUCKETSIZE";
const char LEARNINGGOODRUNS[] = "verifier:LEARNINGGOODRUNS";
const char LEARNINGMAXRUNS[] = "verifier:LEARNINGMAXRUNS";
const char RUNBOUND[] = "verifier:RUNBOUND";
const char EXTRAPOLATOR_FILTER[] = "verifier:EXTRAPOLATOR_FILTER";
const char EDGESELECTOR[] = "verifier:EDGESELECTOR";
const char PRUNE_SATISFYING_STATES[] = "verifier:PRUNE_SATISFYING_STATES";
const char REMAINING[] = "verifier:REMAINING";

// The stage names are defined further down, but the header has already declared them, so their
// addresses can be used here. All entries are address constants, which means the table is filled
// before any dynamic initialisation runs. The compiler does not check the list for completeness: a
// new key needs its declaration, its definition and an entry here.
const char *const keyTable[] = {
    SYSTEM,
    COLOR_STATE_SET,
    STATE_ORDER,
    PASSEDSIZE,
    SPACEOPT,
    SCALARSET_INFO,
    EXTRAPOLATE_LU,
    USE_POLYHEDRA,
    TRACESTORE,
    EXPRESSION_INFO,
    SILENT,
    PRUNING,
    PRIORITYFUNCTION,
    TARGET_ORDER,
    RANDOMISE,
    MINCOST,
    STOP,
    REACHEDSTATE,
    CHECKTRACE,
    JOB,
    EXPRESSION,
    SUP_FEEDBACK,
    DBM_OK_POL_NOK,
    STATISTICS,
    RECORD_SOURCE,
    ACTIVEPROC,
    DORVU_DRIFT,
    REDUCE,
    REUSE,
    REUSE_KEYS,
    SUPCOST,
    INFCOST,
    TURN_ACTION,
    FEEDBACK,
    SMCSTRATEGY,
    SMCCOVER,
    DELTATIME,
    DELTAMINUS,
    DELTAPLUS,
    ALPHA,
    BETA,
    EPSILON,
    PROBABILITY,
    HISTOWIDTH,
    HISTOBARS,
    CMPPARAM,
    RATIO_U0,
    RATIO_U1,
    NBRUNS,
    SMCLOG,
    SMCLOGFILENAME,
    OPTIONTRACE,
    SMCSTOPCONDITION,
    SMCRESOLUTION,
    SMCSAMPLINGTIME,
    MEASUREMITLDEPTH,
    SMCDELAYVARIABLE,
    VORNSTRATEGY,
    FILTERSTRATEGY,
    LEARNINGOUTPUT,
    LEARNINGEVALUATIONS,
    LEARNINGBUCKETSIZE,
    LEARNINGGOODRUNS,
    LEARNINGMAXRUNS,
    RUNBOUND,
    EXTRAPOLATOR_FILTER,
    EDGESELECTOR,
    PRUNE_SATISFYING_STATES,
    REMAINING,
    stagenames::EXTRAPOLATION_FILTER,
    stagenames::VORN_EXTRAPOLATION_FILTER,
    stagenames::DIFFERENCE_EXTRAPOLATION_FILTER,
    stagenames::LOCAL_EXTRAPOLATION_FILTER,
    stagenames::LU_LOCAL_EXTRAPOLATION_FILTER,
    stagenames::DELAY_FILTER,
    stagenames::SUCCESSOR_FILTER,
    stagenames::SUCCESSOR_FILTER_LIVENESS,
    stagenames::TRANSITION_FILTER,
    stagenames::TRANSITION_FILTER_LIVENESS,
    stagenames::TRACESTORE_FILTER,
    stagenames::COPY_FILTER,
    stagenames::PRIORITY_FILTER,
    stagenames::QUERY_FILTER,
    stagenames::POLYHEDRA_FILTER,
    stagenames::EXPANSION_FILTER,
    stagenames::CANONIZE_FILTER,
    stagenames::REACHABILITY_FILTER,
    stagenames::DISTANCE_FILTER,
    stagenames::PASSED_WAITING_LIST,
    stagenames::PASSED_LIST,
    stagenames::SYMMETRY_FILTER,
    stagenames::PROGRESS_FILTER,
    stagenames::SORTING_FILTER,
    nullptr,
};
// The 1 taken off is the closing null: 69 keys and 24 stage names make 93, out of 94 elements. The
// count follows the table by itself when entries are added.
const unsigned keyTableSize = sizeof(keyTable) / sizeof(keyTable[0]) - 1;

} // namespace verifier

namespace stagenames {
// The spelling matters here, because the registry looks stages up by text; changing a string
// changes the name under which the stage is found.
const char EXTRAPOLATION_FILTER[] = "extrapolation-filter";
const char VORN_EXTRAPOLATION_FILTER[] = "vorn-extrapolation-filter";
const char DIFFERENCE_EXTRAPOLATION_FILTER[] = "difference-extrapolation-filter";
const char LOCAL_EXTRAPOLATION_FILTER[] = "local-extrapolation-filter";
const char LU_LOCAL_EXTRAPOLATION_FILTER[] = "lu-local-extrapolation-filter";
const char DELAY_FILTER[] = "delay-filter";
const char SUCCESSOR_FILTER[] = "successor-filter";
// Such a lookup has to compare whole strings: "successor-filter" is a prefix of this name, just as
// "extrapolation-filter" is the ending of four others.
const char SUCCESSOR_FILTER_LIVENESS[] = "successor-filter-liveness";
const char TRANSITION_FILTER[] = "transition-filter";
const char TRANSITION_FILTER_LIVENESS[] = "transition-filter-liveness";
const char TRACESTORE_FILTER[] = "tracestore-filter";
const char COPY_FILTER[] = "copy-filter";
const char PRIORITY_FILTER[] = "priority-filter";
const char QUERY_FILTER[] = "query-filter";
// `createPolyhedraFilter` is the factory for this name. It ignores both of its arguments, so the
// new stage depends entirely on later `setProperty` calls.
const char POLYHEDRA_FILTER[] = "polyhedra-filter";
const char EXPANSION_FILTER[] = "expansion-filter";
const char CANONIZE_FILTER[] = "canonize-filter";
const char REACHABILITY_FILTER[] = "reachability-filter";
const char DISTANCE_FILTER[] = "distance-filter";
const char PASSED_WAITING_LIST[] = "passed-waiting-list";
const char PASSED_LIST[] = "passed-list";
const char SYMMETRY_FILTER[] = "symmetry-filter";
const char PROGRESS_FILTER[] = "progress-filter";
const char SORTING_FILTER[] = "sorting-filter";
} // namespace stagenames

namespace zonekeys {
// These keys are not in `keyTable`, so a walk over that table does not meet them.
const char EXACT_RELATION[] = "base:EXACT_RELATION";
const char SIZE[] = "base:SIZE";
const char FLAG[] = "base:FLAG";
// No null closes this table, unlike `keyTable`, so a loop over it must stop at the count of 3. The
// bound is also fixed in the header, and both must change together.
const char *const baseKeyTable[3] = {EXACT_RELATION, SIZE, FLAG};
} // namespace zonekeys
