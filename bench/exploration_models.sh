#!/bin/sh
# Writes the benchmark models of the exploration engine in the model XML to standard output:
#
#   exploration_models.sh fischer N [K]   Fischer's mutual exclusion, N processes, delay K (10)
#   exploration_models.sh csmacd N        CSMA/CD with N stations, lambda 808, sigma 26
#   exploration_models.sh csmacd-broadcast N
#                                         the same, with busy and the collision signal broadcast
#   exploration_models.sh star N          one broadcast sender, N receivers with clock guards
#   exploration_models.sh fischer-rounds N R
#                                         Fischer's protocol counting rounds of the critical
#                                         section modulo R, the count its progress measure
#
# Both are the usual shapes of these benchmarks, so that state counts can be compared with other
# tools on the same parameters: Fischer as processes idle -> req -> wait -> cs over a shared id,
# CSMA/CD as a bus that tells colliding stations one after the other from a committed loop.
set -eu

usage() {
  echo "usage: $0 fischer N [K] | csmacd N | csmacd-broadcast N | star N | fischer-rounds N R" >&2
  exit 2
}

number() {
  case "$1" in
  '' | *[!0-9]*) usage ;;
  esac
  [ "$1" -ge 1 ] || usage
}

# The start of every model, up to the first global declaration after N = $1 and its index type
# $2; the model's own declarations follow on the next line.
header() {
  cat <<XML
<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>const int N = $1;
typedef int[1,N] $2;
XML
}

# The end of every model: its system declaration $1.
footer() {
  cat <<XML
  <system>$1</system>
</nta>
XML
}

# $3, when given, is the number of rounds: leaving the critical section advances a round counter
# modulo it, and the counter is the progress measure (every R-th round steps back to 0).
fischer() {
  n=$1
  k=$2
  rounds=""
  leave="id = 0"
  progress=""
  if [ $# -ge 3 ]; then
    rounds="
const int R = $3;
int[0,R - 1] round = 0;"
    leave="id = 0, round = (round + 1) % R"
    progress="
progress { round; }"
  fi
  header "$n" pid_t
  cat <<XML
const int K = $k;
int[0,N] id = 0;$rounds</declaration>
  <template>
    <name>P</name>
    <parameter>const pid_t pid</parameter>
    <declaration>clock x;</declaration>
    <location id="a"><name>A</name></location>
    <location id="req"><name>req</name><label kind="invariant">x &lt;= K</label></location>
    <location id="wait"><name>wait</name></location>
    <location id="cs"><name>cs</name></location>
    <init ref="a"/>
    <transition><source ref="a"/><target ref="req"/>
      <label kind="guard">id == 0</label><label kind="assignment">x = 0</label></transition>
    <transition><source ref="req"/><target ref="wait"/>
      <label kind="guard">x &lt;= K</label><label kind="assignment">x = 0, id = pid</label></transition>
    <transition><source ref="wait"/><target ref="req"/>
      <label kind="guard">id == 0</label><label kind="assignment">x = 0</label></transition>
    <transition><source ref="wait"/><target ref="cs"/>
      <label kind="guard">x &gt; K &amp;&amp; id == pid</label></transition>
    <transition><source ref="cs"/><target ref="a"/>
      <label kind="assignment">$leave</label></transition>
  </template>
XML
  footer "system P;$progress"
}

# The station template of both CSMA/CD variants; $1 is the channel that signals a collision.
station() {
  cd=$1
  cat <<XML
  <template>
    <name>Station</name>
    <parameter>const id_t i</parameter>
    <declaration>clock x;</declaration>
    <location id="wait"><name>Wait</name></location>
    <location id="start"><name>Start</name><label kind="invariant">x &lt;= LAMBDA</label></location>
    <location id="retry"><name>Retry</name><label kind="invariant">x &lt; 2 * SIGMA</label></location>
    <init ref="wait"/>
    <transition><source ref="wait"/><target ref="start"/>
      <label kind="synchronisation">begin!</label><label kind="assignment">x = 0</label></transition>
    <transition><source ref="wait"/><target ref="retry"/>
      <label kind="synchronisation">busy?</label><label kind="assignment">x = 0</label></transition>
    <transition><source ref="wait"/><target ref="retry"/>
      <label kind="synchronisation">$cd?</label><label kind="assignment">x = 0</label></transition>
    <transition><source ref="start"/><target ref="wait"/>
      <label kind="guard">x == LAMBDA</label><label kind="synchronisation">end!</label>
      <label kind="assignment">x = 0</label></transition>
    <transition><source ref="start"/><target ref="retry"/>
      <label kind="guard">x &lt; SIGMA</label><label kind="synchronisation">$cd?</label>
      <label kind="assignment">x = 0</label></transition>
    <transition><source ref="retry"/><target ref="start"/>
      <label kind="guard">x &lt; 2 * SIGMA</label><label kind="synchronisation">begin!</label>
      <label kind="assignment">x = 0</label></transition>
    <transition><source ref="retry"/><target ref="retry"/>
      <label kind="guard">x &lt; 2 * SIGMA</label><label kind="synchronisation">busy?</label>
      <label kind="assignment">x = 0</label></transition>
    <transition><source ref="retry"/><target ref="retry"/>
      <label kind="guard">x &lt; 2 * SIGMA</label><label kind="synchronisation">$cd?</label>
      <label kind="assignment">x = 0</label></transition>
  </template>
XML
}

# CSMA/CD with $1 stations, the bus's variant given by $channels (the channel declarations and
# whatever else the bus needs), $locations (its locations beyond Idle, Active and Collision, each
# on a line of its own after a newline) and $collision (its edges out of Collision); stations
# hear of a collision on $2.
csmacd_model() {
  header "$1" id_t
  cat <<XML
const int LAMBDA = 808;
const int SIGMA = 26;
$channels</declaration>
  <template>
    <name>Bus</name>
    <declaration>clock y;</declaration>
    <location id="idle"><name>Idle</name></location>
    <location id="active"><name>Active</name></location>
    <location id="collision"><name>Collision</name><label kind="invariant">y &lt; SIGMA</label></location>$locations
    <init ref="idle"/>
    <transition><source ref="idle"/><target ref="active"/>
      <label kind="synchronisation">begin?</label><label kind="assignment">y = 0</label></transition>
    <transition><source ref="active"/><target ref="idle"/>
      <label kind="synchronisation">end?</label><label kind="assignment">y = 0</label></transition>
    <transition><source ref="active"/><target ref="active"/>
      <label kind="guard">y &gt;= SIGMA</label><label kind="synchronisation">busy!</label></transition>
    <transition><source ref="active"/><target ref="collision"/>
      <label kind="guard">y &lt; SIGMA</label><label kind="synchronisation">begin?</label>
      <label kind="assignment">y = 0</label></transition>
$collision
  </template>
XML
  station "$2"
  footer 'system Bus, Station;'
}

# The bus tells colliding stations one after the other from a committed loop.
csmacd() {
  channels='chan begin, busy, end;
chan cd[N + 1];
int[1,N + 1] j = 1;'
  locations='
    <location id="loop"><name>Loop</name><committed/></location>'
  collision='    <transition><source ref="collision"/><target ref="loop"/>
      <label kind="guard">y &lt; SIGMA</label><label kind="assignment">j = 1</label></transition>
    <transition><source ref="loop"/><target ref="loop"/>
      <label kind="guard">j &lt;= N</label><label kind="synchronisation">cd[j]!</label>
      <label kind="assignment">j = j + 1</label></transition>
    <transition><source ref="loop"/><target ref="idle"/>
      <label kind="guard">j == N + 1</label><label kind="assignment">y = 0, j = 1</label></transition>'
  csmacd_model "$1" 'cd[i]'
}

# CSMA/CD whose bus tells a collision to every station with one broadcast, and announces busy to
# every waiting station: the receivers' clock guards split the broadcasts' zones.
csmacd_broadcast() {
  channels='chan begin, end;
broadcast chan busy, cd;'
  locations=''
  collision='    <transition><source ref="collision"/><target ref="idle"/>
      <label kind="guard">y &lt; SIGMA</label><label kind="synchronisation">cd!</label>
      <label kind="assignment">y = 0</label></transition>'
  csmacd_model "$1" cd
}

# One sender broadcasting at least one time unit apart to N receivers; receiver i takes part
# only once its clock has reached i, so each broadcast splits into pieces by the receivers'
# clocks.
star() {
  header "$1" id_t
  cat <<XML
broadcast chan go;</declaration>
  <template>
    <name>Sender</name>
    <declaration>clock t;</declaration>
    <location id="s"><name>S</name><label kind="invariant">t &lt;= N + 1</label></location>
    <init ref="s"/>
    <transition><source ref="s"/><target ref="s"/>
      <label kind="guard">t &gt;= 1</label><label kind="synchronisation">go!</label>
      <label kind="assignment">t = 0</label></transition>
  </template>
  <template>
    <name>Receiver</name>
    <parameter>const id_t i</parameter>
    <declaration>clock x;</declaration>
    <location id="idle"><name>Idle</name></location>
    <init ref="idle"/>
    <transition><source ref="idle"/><target ref="idle"/>
      <label kind="guard">x &gt;= i</label><label kind="synchronisation">go?</label>
      <label kind="assignment">x = 0</label></transition>
  </template>
XML
  footer 'system Sender, Receiver;'
}

[ $# -ge 2 ] || usage
number "$2"
case "$1" in
fischer)
  k=${3:-10}
  number "$k"
  fischer "$2" "$k"
  ;;
csmacd) csmacd "$2" ;;
csmacd-broadcast) csmacd_broadcast "$2" ;;
star) star "$2" ;;
fischer-rounds)
  [ $# -ge 3 ] || usage
  number "$3"
  fischer "$2" 10 "$3"
  ;;
*) usage ;;
esac
