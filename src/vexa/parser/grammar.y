/* Grammar of the model and query language: one LALR(1) grammar for every kind of model text,
   selected by the start token that the parse entry injects. Actions only call the builder; each
   call first sets the builder's source range and runs under its own catch of TypeException. */

%code top {
#include <cstdint>
#include <cstring>
#include <string>

// The parse stack never grows: a text nested deeper than this is refused ("memory exhausted").
#define YYINITDEPTH 200
#define YYMAXDEPTH 200

#define YYLLOC_DEFAULT(Current, Rhs, N)                                                          \
  do {                                                                                           \
    if (N) {                                                                                     \
      (Current).first = YYRHSLOC(Rhs, 1).first;                                                  \
      (Current).last = YYRHSLOC(Rhs, N).last;                                                    \
    } else {                                                                                     \
      (Current).first = (Current).last = YYRHSLOC(Rhs, 0).last;                                  \
    }                                                                                            \
  } while (0)
}

%code requires {
#include "vexa/parser/parse_state.h"
}

%code {
#include "vexa/builders/parser_builder.h"
#include "vexa/exceptions.h"
#include "vexa/parser/position_tracker.h"

namespace {

using VEXA::parsing::state;

// Sets the builder's range, then runs one callback; a TypeException becomes a model error at that
// range and the action goes on with its next callback.
template <class F> void invoke(std::uint32_t first, std::uint32_t last, F &&call) {
  state.builder->setSourceRange(first, last);
  try {
    call();
  } catch (const VEXA::TypeException &e) {
    VEXA::reportParseError(state.builder, "%s", e.what());
  }
}

int vexa_parser_lex(VEXA_PARSER_STYPE *value, VEXA_PARSER_LTYPE *location);
void vexa_parser_error(VEXA_PARSER_LTYPE *location, const char *message);

} // namespace

#define B (state.builder)
#define CALL(a, b, call) invoke((a).first, (b).last, [&] { B->call; })
#define CALL_WHOLE(call) invoke(0u, 2147483647u, [&] { B->call; })
}

%define api.prefix {vexa_parser_}
%define api.pure full
%define api.value.type {VEXA::parsing::ParserValue}
%define api.location.type {VEXA::parsing::ParserLocation}
%define parse.error custom
%locations
%initial-action { @$ = VEXA::parsing::state.location; }

/* Terminals in the order in which syntax error messages list expected tokens. */
%token T_ASSIGNMENT T_ASSPLUS T_ASSMINUS T_ASSMULT T_ASSDIV T_ASSMOD T_ASSOR T_ASSAND T_ASSXOR
%token T_ASSLSHIFT T_ASSRSHIFT T_EXCLAM T_INCREMENT T_DECREMENT T_PLUS T_MINUS T_MULT T_DIV
%token T_MOD T_OR T_XOR T_LSHIFT T_RSHIFT T_BOOL_AND T_BOOL_OR T_KW_AND T_KW_OR T_KW_XOR
%token T_KW_IMPLY T_KW_NOT T_SUP T_INF T_COS T_SIN T_EXP T_LOG T_SQRT T_RANDOM T_LN T_FABS
%token T_POW T_CEIL T_FLOOR T_FORALL T_EXISTS T_FOREACH T_SUM T_LT T_LEQ T_EQ T_NEQ T_GEQ T_GT
%token T_FOR T_WHILE T_DO T_BREAK T_CONTINUE T_SWITCH T_IF T_ELSE T_CASE T_DEFAULT T_RETURN
%token T_ASSERT T_PRIORITY T_TYPEDEF T_STRUCT T_CONST T_OLDCONST T_URGENT T_BROADCAST T_TRUE
%token T_FALSE T_META T_SYSTEM T_PROCESS T_STATE T_BRANCH T_COMMIT T_INIT T_TRANS T_SELECT
%token T_GUARD T_SYNC T_ASSIGN T_BEFORE T_AFTER T_PROGRESS T_ARROW T_UNCONTROL_ARROW T_IO
%token T_DEADLOCK T_EF T_EG T_AF T_AG T_LEADSTO T_RESULTSET T_EF_PLUS T_AG_PLUS T_EF_MULT
%token T_AG_MULT T_SCENARIO T_CONTROL T_CONTROL_T T_SIMULATION T_SIMULATE T_CONSISTENCY
%token T_SPECIFICATION T_IMPLEMENTATION T_REFINEMENT T_GANTT T_PMAX T_PROBA T_DIAMOND T_BOX
%token T_HASH T_ERROR T_ID T_TYPENAME T_NAT T_FLOATING T_POS_NEG_MAX T_BOOL T_INT T_CHAN
%token T_CLOCK T_VOID T_SCALAR T_DOUBLE T_NEW T_NEW_DECLARATION T_NEW_LOCAL_DECL T_NEW_INST
%token T_NEW_SYSTEM T_NEW_PARAMETERS T_NEW_INVARIANT T_NEW_GUARD T_NEW_SYNC T_NEW_ASSIGN
%token T_NEW_SELECT T_EXPONENTIALRATE T_OLD T_OLD_DECLARATION T_OLD_LOCAL_DECL T_OLD_INST
%token T_OLD_PARAMETERS T_OLD_INVARIANT T_OLD_GUARD T_OLD_ASSIGN T_PROPERTY T_EXPRESSION
%token T_EXPRESSION_LIST T_XTA_PROCESS T_PROBABILITY T_INSTANCELINE T_MESSAGE T_UPDATE
%token T_CONDITION T_MITL_AND T_MITL_OR T_MITL_NEXT T_DYNAMIC T_HYBRID T_SPAWN T_EXIT T_NUMOF
%token 'A' 'M' 'U' 'W' 'R' '?' ':' '&' T_MIN T_MAX UOPERATOR '(' ')' '[' ']' '.' '\'' ';' ','
%token '{' '}' 'E' '\n' '\\'

/* Operator precedence, loosest first ("-->" binds loosest of all, by the query rules). */
%right T_ASSIGNMENT T_ASSPLUS T_ASSMINUS T_ASSMULT T_ASSDIV T_ASSMOD T_ASSOR T_ASSAND T_ASSXOR
       T_ASSLSHIFT T_ASSRSHIFT '?' ':'
%left T_BOOL_OR T_KW_OR T_KW_XOR T_KW_IMPLY
%left T_BOOL_AND T_KW_AND
%left T_OR
%left T_XOR
%left '&'
%left T_EQ T_NEQ
%left T_LT T_LEQ T_GEQ T_GT
%left T_MIN T_MAX
%left T_LSHIFT T_RSHIFT
%left T_PLUS T_MINUS
%left T_MULT T_DIV T_MOD
%precedence UOPERATOR
%left '(' ')' '[' '.' '\'' T_INCREMENT T_DECREMENT

%start Karvel

/* Pinned so that a change of the grammar that adds a conflict fails the build: "A" and "E"
   followed by "[" in a query begin an until or expectation query rather than an array index,
   and an "else" belongs to the nearest "if". */
%expect 3

%%

Karvel:
    T_NEW XTA { CALL(@2, @2, documentEnd()); }
  | T_NEW_DECLARATION Declarations
  | T_NEW_LOCAL_DECL ProcLocalDeclList
  | T_NEW_INST Declarations
  | T_NEW_SYSTEM XTA
  | T_NEW_PARAMETERS ParameterList
  | T_NEW_INVARIANT Expression
  | T_NEW_SELECT SelectList
  | T_NEW_GUARD Expression { CALL(@2, @2, procGuard()); }
  | T_NEW_SYNC SyncExpr
  | T_NEW_ASSIGN ExprList { CALL(@2, @2, procUpdate()); }
  | T_PROBABILITY Expression { CALL(@2, @2, procProb()); }
  | T_OLD OldXTA { CALL(@2, @2, documentEnd()); }
  | T_OLD_DECLARATION OldDeclaration
  | T_OLD_LOCAL_DECL OldVarDeclList
  | T_OLD_INST Instantiations
  | T_OLD_PARAMETERS OldProcParamList
  | T_OLD_INVARIANT OldInvariant
  | T_OLD_GUARD OldGuardList { CALL(@2, @2, procGuard()); }
  | T_OLD_ASSIGN ExprList { CALL(@2, @2, procUpdate()); }
  | T_PROPERTY PropertyList
  | T_EXPRESSION Expression
  | T_EXPRESSION_LIST ExprList
  | T_XTA_PROCESS ProcDecl
  | T_EXPONENTIALRATE ExpRate
  | T_MESSAGE MessExpr
  | T_UPDATE ExprList { CALL(@2, @2, procLscUpdate()); }
  | T_CONDITION Expression { CALL(@2, @2, procCondition()); }
  | T_INSTANCELINE InstanceLineExpression
  ;

/* ---------------------------------------------------------------- declarations (new syntax) */

Declarations:
    %empty
  | Declarations FunctionDecl
  | Declarations VariableDecl
  | Declarations TypeDecl
  | Declarations ProcDecl
  | Declarations BeforeUpdateDecl
  | Declarations AfterUpdateDecl
  | Declarations Instantiation
  | Declarations PriorityDecl
  | Declarations DynamicDeclaration
  | error ';'
  ;

DynamicDeclaration:
    T_DYNAMIC NonTypeId OptionalParameterList
      { CALL(@1, @3, declDynamicTemplate($2.string)); } ';'
  ;

BeforeUpdateDecl: T_BEFORE '{' ExprList '}' { CALL(@3, @3, beforeUpdate()); };

AfterUpdateDecl: T_AFTER '{' ExprList '}' { CALL(@3, @3, afterUpdate()); };

FunctionDecl:
    Type Id OptionalParameterList '{' { CALL(@1, @2, declFuncBegin($2.string)); }
      BlockLocalDeclList StatementList EndBlock { CALL(@8, @8, declFuncEnd()); }
  ;

EndBlock: '}' | error ;

OptionalParameterList:
    '(' ')'
  | '(' ParameterList ')'
  | '(' error ')'
  ;

ParameterList:
    Parameter { $$.number = 1; }
  | ParameterList ',' Parameter { $$.number = $1.number + 1; }
  ;

Parameter:
    Type '&' NonTypeId ArrayDecl { CALL(@1, @4, declParameter($3.string, true)); }
  | Type NonTypeId ArrayDecl { CALL(@1, @3, declParameter($2.string, false)); }
  ;

VariableDecl: Type DeclIdList ';' { CALL(@1, @3, typePop()); };

DeclIdList: DeclId | DeclIdList ',' DeclId ;

DeclId:
    Id { CALL(@1, @1, typeDuplicate()); } ArrayDecl VarInit
      { CALL(@1, @4, declVar($1.string, $4.number != 0)); }
  ;

VarInit:
    %empty { $$.number = 0; }
  | T_ASSIGNMENT Initializer { $$.number = 1; }
  ;

Initializer:
    Expression
  | '{' FieldInitList '}' { CALL(@1, @3, declInitialieserList($2.number)); }
  ;

FieldInitList:
    FieldInit { $$.number = 1; }
  | FieldInitList ',' FieldInit { $$.number = $1.number + 1; }
  ;

FieldInit:
    Id ':' Initializer { CALL(@1, @3, declFieldInit($1.string)); }
  | Initializer { CALL(@1, @1, declFieldInit("")); }
  ;

ArrayDecl: { state.arrayTypeDepth = 0; } ArrayDecl2 ;

ArrayDecl2:
    %empty
  | '[' Expression ']' ArrayDecl2 { CALL(@1, @3, typeArrayOfSize(state.arrayTypeDepth)); }
  | '[' Type ']' { ++state.arrayTypeDepth; } ArrayDecl2
      {
        CALL(@1, @3, typeArrayOfType(state.arrayTypeDepth));
        --state.arrayTypeDepth;
      }
  | '[' error ']' ArrayDecl2
  ;

TypeDecl:
    T_TYPEDEF Type TypeIdList ';' { CALL(@1, @4, typePop()); }
  | T_TYPEDEF error ';'
  ;

TypeIdList: TypeId | TypeIdList ',' TypeId ;

TypeId:
    Id { CALL(@1, @1, typeDuplicate()); } ArrayDecl { CALL(@1, @3, declTypeDef($1.string)); }
  ;

Type:
    T_TYPENAME { CALL(@1, @1, typeName(0, $1.string)); }
  | TypePrefix T_TYPENAME { CALL(@1, @2, typeName($1.number, $2.string)); }
  | T_STRUCT '{' FieldDeclList '}' { CALL(@1, @4, typeStruct(0, $3.number)); }
  | TypePrefix T_STRUCT '{' FieldDeclList '}' { CALL(@1, @5, typeStruct($1.number, $4.number)); }
  | T_STRUCT '{' error '}' { CALL(@1, @4, typeStruct(0, 0)); }
  | TypePrefix T_STRUCT '{' error '}' { CALL(@1, @5, typeStruct(0, 0)); }
  | T_BOOL { CALL(@1, @1, typeBool(0)); }
  | TypePrefix T_BOOL { CALL(@1, @2, typeBool($1.number)); }
  | T_DOUBLE { CALL(@1, @1, typeDouble(0)); }
  | TypePrefix T_DOUBLE { CALL(@1, @2, typeDouble($1.number)); }
  | T_INT { CALL(@1, @1, typeInt(0)); }
  | TypePrefix T_INT { CALL(@1, @2, typeInt($1.number)); }
  | T_INT '[' Expression ',' Expression ']' { CALL(@1, @6, typeBoundedInt(0)); }
  | TypePrefix T_INT '[' Expression ',' Expression ']'
      { CALL(@1, @7, typeBoundedInt($1.number)); }
  | T_CHAN { CALL(@1, @1, typeChannel(0)); }
  | TypePrefix T_CHAN { CALL(@1, @2, typeChannel($1.number)); }
  | T_CLOCK { CALL(@1, @1, typeClock(0)); }
  | T_HYBRID T_CLOCK { CALL(@1, @1, typeClock(VEXA::PREFIX_HYBRID)); }
  | T_VOID { CALL(@1, @1, typeVoid()); }
  | T_SCALAR '[' Expression ']' { CALL(@1, @4, typeScalar(0)); }
  | TypePrefix T_SCALAR '[' Expression ']' { CALL(@1, @5, typeScalar($1.number)); }
  ;

Id:
    NonTypeId
  | T_TYPENAME
  ;

NonTypeId:
    T_ID
  | 'A' { $$.string = "A"; }
  | 'U' { $$.string = "U"; }
  | 'W' { $$.string = "W"; }
  | 'R' { $$.string = "R"; }
  | 'E' { $$.string = "E"; }
  | 'M' { $$.string = "M"; }
  | T_SUP { $$.string = "sup"; }
  | T_INF { $$.string = "inf"; }
  | T_SIMULATION { $$.string = "simulation"; }
  | T_REFINEMENT { $$.string = "refinement"; }
  | T_CONSISTENCY { $$.string = "consistency"; }
  | T_SPECIFICATION { $$.string = "specification"; }
  | T_IMPLEMENTATION { $$.string = "implementation"; }
  ;

FieldDeclList:
    FieldDecl
  | FieldDeclList FieldDecl { $$.number = $2.number + $1.number; }
  ;

FieldDecl: Type FieldDeclIdList ';' { $$.number = $2.number; CALL(@1, @3, typePop()); };

FieldDeclIdList:
    FieldDeclId { $$.number = 1; }
  | FieldDeclIdList ',' FieldDeclId { $$.number = $1.number + 1; }
  ;

FieldDeclId:
    Id { CALL(@1, @1, typeDuplicate()); } ArrayDecl { CALL(@1, @3, structField($1.string)); }
  ;

TypePrefix:
    T_URGENT { $$.number = VEXA::PREFIX_URGENT; }
  | T_BROADCAST { $$.number = VEXA::PREFIX_BROADCAST; }
  | T_URGENT T_BROADCAST { $$.number = VEXA::PREFIX_URGENT_BROADCAST; }
  | T_CONST { $$.number = VEXA::PREFIX_CONST; }
  | T_META { $$.number = VEXA::PREFIX_META; }
  ;

/* ---------------------------------------------------------------- functions and statements */

Block:
    '{' { CALL(@1, @1, enterBlock()); } BlockLocalDeclList StatementList '}'
      { CALL(@2, @4, leaveBlock()); }
  ;

BlockLocalDeclList:
    %empty
  | BlockLocalDeclList VariableDecl
  | BlockLocalDeclList TypeDecl
  ;

StatementList:
    %empty
  | StatementList Statement
  | StatementList error ';'
  ;

Statement:
    Block
  | ';' { CALL(@1, @1, emptyStatement()); }
  | Expression ';' { CALL(@1, @2, exprStatement()); }
  | T_FOR '(' ExprList ';' ExprList ';' ExprList ')' { CALL(@1, @8, forBegin()); }
      Statement { CALL(@9, @9, forEnd()); }
  | T_FOR '(' Id ':' Type ')' { CALL(@1, @6, iterationBegin($3.string)); }
      Statement { CALL(@7, @7, iterationEnd($3.string)); }
  | T_FOR '(' error ')' Statement
  | T_WHILE '(' { CALL(@1, @2, whileBegin()); } ExprList ')' Statement
      { CALL(@3, @4, whileEnd()); }
  | T_WHILE '(' error ')' Statement
  | T_DO { CALL(@1, @1, doWhileBegin()); } Statement T_WHILE '(' ExprList ')' ';'
      { CALL(@2, @7, doWhileEnd()); }
  | T_IF '(' { CALL(@1, @2, ifBegin()); } ExprList ')' Statement ElsePart
  | T_BREAK ';' { CALL(@1, @2, breakStatement()); }
  | T_CONTINUE ';' { CALL(@1, @2, continueStatement()); }
  | T_SWITCH '(' ExprList ')' { CALL(@1, @4, switchStatement()); } '{' SwitchCaseList '}'
      { CALL(@5, @7, switchEnd()); }
  | T_RETURN Expression ';' { CALL(@1, @3, returnStatement(true)); }
  | T_RETURN ';' { CALL(@1, @2, returnStatement(false)); }
  | T_ASSERT Expression ';' { CALL(@1, @2, assertStatement()); }
  ;

ElsePart:
    %empty { CALL_WHOLE(ifEnd(false)); }
  | T_ELSE { CALL(@1, @1, ifElse()); } Statement { CALL(@2, @2, ifEnd(true)); }
  ;

SwitchCaseList: SwitchCase | SwitchCaseList SwitchCase ;

SwitchCase:
    T_CASE Expression ':' { CALL(@1, @3, caseBegin()); } StatementList
      { CALL(@4, @4, caseEnd()); }
  | T_CASE error ':' { CALL(@1, @3, caseBegin()); } StatementList { CALL(@4, @4, caseEnd()); }
  | T_DEFAULT ':' { CALL(@1, @2, defaultBegin()); } StatementList { CALL(@3, @3, defaultEnd()); }
  | T_DEFAULT error ':' { CALL(@1, @3, defaultBegin()); } StatementList
      { CALL(@4, @4, defaultEnd()); }
  ;

/* ---------------------------------------------------------------- declarations (old syntax) */

OldDeclaration:
    %empty
  | OldDeclaration OldVarDecl
  | OldDeclaration OldProcDecl
  ;

OldVarDecl:
    VariableDecl
  | T_OLDCONST { CALL(@1, @1, typeInt(VEXA::PREFIX_CONST)); } OldConstDeclIdList ';'
      { CALL(@1, @3, typePop()); }
  | T_OLDCONST error ';'
  ;

OldConstDeclIdList: OldConstDeclId | OldConstDeclIdList ',' OldConstDeclId ;

OldConstDeclId:
    NonTypeId { CALL(@1, @1, typeDuplicate()); } ArrayDecl Initializer
      { CALL(@1, @4, declVar($1.string, true)); }
  ;

/* ---------------------------------------------------------------- system and instantiation */

XTA: Declarations System ;

Instantiations:
    %empty
  | Instantiations Instantiation
  | error ';'
  ;

Instantiation:
    NonTypeId OptionalInstanceParameterList T_ASSIGNMENT NonTypeId '('
      { CALL(@1, @4, instantiationBegin($1.string, $2.number, $4.string)); }
      ArgList ')' ';'
      { CALL(@1, @9, instantiationEnd($1.string, $2.number, $4.string, $7.number)); }
  ;

InstanceLineExpression:
    NonTypeId { CALL(@1, @1, instanceName($1.string, false)); }
  | NonTypeId '(' { CALL(@1, @1, instanceNameBegin($1.string)); } ArgList ')'
      { CALL(@1, @5, instancNameEnd($1.string, $4.number)); }
  ;

OptionalInstanceParameterList:
    %empty { $$.number = 0; }
  | '(' ')' { $$.number = 0; }
  | '(' ParameterList ')' { $$.number = $2.number; }
  ;

System: SysDecl IODecl Progress GanttDecl ;

PriorityDecl:
    T_CHAN T_PRIORITY ChannelList ';'
  | T_CHAN T_PRIORITY error ';'
  ;

ChannelList:
    ChanElement { CALL(@1, @1, beginChanPriority()); }
  | ChannelList ',' ChanElement { CALL(@1, @3, addChanPriority(',')); }
  | ChannelList T_LT ChanElement { CALL(@1, @3, addChanPriority('<')); }
  ;

ChanElement:
    ChanExpression
  | T_DEFAULT { CALL(@1, @1, defaultChanPriority()); }
  ;

ChanExpression:
    NonTypeId { CALL(@1, @1, exprId($1.string)); }
  | ChanExpression '[' Expression ']' { CALL(@1, @4, exprArray()); }
  ;

SysDecl:
    T_SYSTEM ProcessList ';'
  | T_SYSTEM error ';'
  ;

IODecl:
    %empty
  | IODecl T_IO NonTypeId OptionalInstanceParameterList '{' SyncExprList '}'
      { CALL(@1, @7, declIO($3.string, $4.number, $6.number)); }
  ;

SyncExprList:
    IOSyncExpr { $$.number = 1; }
  | SyncExprList ',' IOSyncExpr { $$.number = $1.number + 1; }
  ;

IOSyncExpr:
    ChanExpression { CALL(@1, @1, exprSync(VEXA::SYNC_CSP)); }
  | ChanExpression T_EXCLAM { CALL(@1, @2, exprSync(VEXA::SYNC_BANG)); }
  | ChanExpression error T_EXCLAM { CALL(@1, @2, exprSync(VEXA::SYNC_BANG)); }
  | ChanExpression '?' { CALL(@1, @2, exprSync(VEXA::SYNC_QUE)); }
  | ChanExpression error '?' { CALL(@1, @2, exprSync(VEXA::SYNC_QUE)); }
  ;

ProcessList:
    NonTypeId { CALL(@1, @1, process($1.string)); }
  | ProcessList ',' NonTypeId { CALL(@3, @3, process($3.string)); }
  | ProcessList ProcLessThan NonTypeId { CALL(@3, @3, process($3.string)); }
  ;

ProcLessThan: T_LT { CALL(@1, @1, incProcPriority()); };

Progress:
    %empty
  | T_PROGRESS '{' ProgressMeasureList '}'
  ;

ProgressMeasureList:
    %empty
  | ProgressMeasureList Expression ':' Expression ';' { CALL(@2, @4, declProgress(true)); }
  | ProgressMeasureList Expression ';' { CALL(@2, @2, declProgress(false)); }
  ;

GanttDecl:
    %empty
  | T_GANTT '{' GanttDef '}'
  ;

GanttDef:
    %empty
  | GanttDef NonTypeId { CALL(@2, @2, ganttDeclStart($2.string)); } GanttArgs ':' GanttExprList ';'
      { CALL(@2, @6, ganttDeclEnd()); }
  ;

GanttArgs:
    %empty
  | '(' GanttDeclSelect ')'
  ;

GanttDeclSelect:
    Id ':' Type { CALL(@1, @3, ganttDeclSelect($1.string)); }
  | GanttDeclSelect ',' Id ':' Type { CALL(@3, @5, ganttDeclSelect($3.string)); }
  ;

GanttExprList: GanttExpr | GanttExprList ',' GanttExpr ;

GanttExpr:
    Expression T_ARROW Expression
      {
        CALL(@1, @3, ganttStart());
        CALL(@1, @3, ganttEntryEnd());
      }
  | T_FOR { CALL(@1, @1, ganttStart()); } '(' GanttEntrySelect ')' Expression T_ARROW Expression
      { CALL(@1, @7, ganttEntryEnd()); }
  ;

GanttEntrySelect:
    Id ':' Type { CALL(@1, @3, ganttEntrySelect($1.string)); }
  | GanttEntrySelect ',' Id ':' Type { CALL(@3, @5, ganttEntrySelect($3.string)); }
  ;

/* ---------------------------------------------------------------- templates (new syntax) */

ProcDecl:
    T_PROCESS Id OptionalParameterList '{' { CALL(@1, @4, procBegin($2.string, true, "", "")); }
      ProcBody '}' { CALL(@6, @7, procEnd()); }
  ;

ProcBody:
    ProcLocalDeclList States LocFlags Init Transitions
  | ProcLocalDeclList States Branches LocFlags Init Transitions
  | %empty
  ;

ProcLocalDeclList:
    %empty
  | ProcLocalDeclList FunctionDecl
  | ProcLocalDeclList VariableDecl
  | ProcLocalDeclList TypeDecl
  ;

States:
    T_STATE StateDeclList ';'
  | error ';'
  ;

StateDeclList: StateDecl | StateDeclList ',' StateDecl ;

StateDecl:
    NonTypeId { CALL(@1, @1, procState($1.string, false, false)); }
  | NonTypeId '{' Expression '}' { CALL(@1, @4, procState($1.string, true, false)); }
  | NonTypeId '[' ExpRate ']' { CALL(@1, @4, procState($1.string, false, true)); }
  | NonTypeId '{' error '}' { CALL(@1, @4, procState($1.string, false, false)); }
  ;

Branches: T_BRANCH BranchDeclList ';' ;

BranchDeclList: BranchDecl | BranchDeclList ',' BranchDecl ;

BranchDecl: NonTypeId { CALL(@1, @1, procBranchpoint($1.string)); };

Init:
    T_INIT NonTypeId ';' { CALL(@1, @3, procStateInit($2.string)); }
  | error ';'
  ;

Transitions:
    %empty
  | T_TRANS TransitionList ';'
  | T_TRANS error ';'
  ;

TransitionList:
    Transition
  | TransitionList ',' TransitionOpt
  ;

Transition:
    NonTypeId T_ARROW NonTypeId '{'
      { CALL(@1, @3, procEdgeBegin($1.string, $3.string, true, "")); }
      Select Guard Sync Assign '}'
      {
        state.savedSource = $1.string;
        CALL(@1, @8, procEdgeEnd($1.string, $3.string));
      }
  | NonTypeId T_UNCONTROL_ARROW NonTypeId '{'
      { CALL(@1, @3, procEdgeBegin($1.string, $3.string, false, "")); }
      Select Guard Sync Assign '}'
      {
        state.savedSource = $1.string;
        CALL(@1, @8, procEdgeEnd($1.string, $3.string));
      }
  | NonTypeId T_ARROW NonTypeId
      { CALL(@1, @3, procEdgeBegin($1.string, $3.string, true, "")); }
      '[' Expression ']'
      {
        CALL(@2, @2, procProb());
        CALL(@1, @6, procEdgeEnd($1.string, $3.string));
      }
  ;

TransitionOpt:
    T_ARROW NonTypeId '{'
      { CALL(@1, @2, procEdgeBegin(state.savedSource.c_str(), $2.string, true, "")); }
      Select Guard Sync Assign '}'
      { CALL(@1, @7, procEdgeEnd(state.savedSource.c_str(), $2.string)); }
  | T_UNCONTROL_ARROW NonTypeId '{'
      { CALL(@1, @2, procEdgeBegin(state.savedSource.c_str(), $2.string, false, "")); }
      Select Guard Sync Assign '}'
      { CALL(@1, @7, procEdgeEnd(state.savedSource.c_str(), $2.string)); }
  | Transition
  ;

Select:
    %empty
  | T_SELECT SelectList ';'
  ;

SelectList:
    Id ':' Type { CALL(@1, @3, procSelect($1.string)); }
  | SelectList ',' Id ':' Type { CALL(@3, @5, procSelect($3.string)); }
  ;

Guard:
    %empty
  | T_GUARD Expression ';' { CALL(@2, @2, procGuard()); }
  | T_GUARD Expression error ';' { CALL(@2, @3, procGuard()); }
  | T_GUARD error ';'
  ;

Sync:
    %empty
  | T_SYNC SyncExpr ';'
  | T_SYNC error ';'
  ;

SyncExpr:
    Expression { CALL(@1, @1, procSync(VEXA::SYNC_CSP)); }
  | Expression T_EXCLAM { CALL(@1, @2, procSync(VEXA::SYNC_BANG)); }
  | Expression error T_EXCLAM { CALL(@1, @2, procSync(VEXA::SYNC_BANG)); }
  | Expression '?' { CALL(@1, @2, procSync(VEXA::SYNC_QUE)); }
  | Expression error '?' { CALL(@1, @2, procSync(VEXA::SYNC_QUE)); }
  ;

MessExpr:
    Expression { CALL(@1, @1, procMessage(0)); }
  | Expression error { CALL(@1, @1, procMessage(0)); }
  ;

Assign:
    %empty
  | T_ASSIGN ExprList ';' { CALL(@2, @2, procUpdate()); }
  | T_ASSIGN error ';'
  ;

LocFlags:
    %empty
  | LocFlags Commit
  | LocFlags Urgent
  ;

Commit:
    T_COMMIT CStateList ';'
  | T_COMMIT error ';'
  ;

Urgent:
    T_URGENT UStateList ';'
  | T_URGENT error ';'
  ;

CStateList:
    NonTypeId { CALL(@1, @1, procStateCommit($1.string)); }
  | CStateList ',' NonTypeId { CALL(@1, @3, procStateCommit($3.string)); }
  ;

UStateList:
    NonTypeId { CALL(@1, @1, procStateUrgent($1.string)); }
  | UStateList ',' NonTypeId { CALL(@1, @3, procStateUrgent($3.string)); }
  ;

ExpRate:
    Expression
  | Expression ':' Expression { CALL(@1, @3, exprBinary(VEXA::FRACTION)); }
  ;

/* ---------------------------------------------------------------- templates (old syntax) */

OldXTA: OldDeclaration Instantiations System ;

OldProcDecl:
    T_PROCESS Id OldProcParams '{' { CALL(@1, @4, procBegin($2.string, true, "", "")); }
      OldProcBody '}' { CALL(@5, @6, procEnd()); }
  | T_PROCESS Id OldProcParams error '{'
      { CALL(@1, @5, procBegin($2.string, true, "", "")); }
      OldProcBody '}' { CALL(@6, @7, procEnd()); }
  | T_PROCESS Id error '{' { CALL(@1, @4, procBegin($2.string, true, "", "")); }
      OldProcBody '}' { CALL(@5, @6, procEnd()); }
  | T_PROCESS error '{' { CALL(@1, @3, procBegin("_", true, "", "")); }
      OldProcBody '}' { CALL(@4, @5, procEnd()); }
  | T_PROCESS Id '{' { CALL(@1, @3, procBegin($2.string, true, "", "")); }
      OldProcBody '}' { CALL(@4, @5, procEnd()); }
  ;

OldProcParams:
    '(' ')'
  | '(' OldProcParamList ')'
  | '(' error ')'
  ;

OldProcParamList:
    OldProcParam { CALL(@1, @1, typePop()); }
  | OldProcConstParam
  | OldProcParamList ';' OldProcParam { CALL(@1, @3, typePop()); }
  | OldProcParamList ';' OldProcConstParam
  ;

OldProcParam:
    Type { CALL(@1, @1, typeDuplicate()); } NonTypeId ArrayDecl
      { CALL(@1, @4, declParameter($3.string, true)); }
  | OldProcParam { CALL(@1, @1, typeDuplicate()); } ',' NonTypeId ArrayDecl
      { CALL(@1, @5, declParameter($4.string, true)); }
  ;

OldProcConstParam:
    T_OLDCONST { CALL(@1, @1, typeInt(VEXA::PREFIX_CONST)); } NonTypeId ArrayDecl
      { CALL(@3, @4, declParameter($3.string, false)); }
  | OldProcConstParam ',' { CALL(@1, @1, typeInt(VEXA::PREFIX_CONST)); } NonTypeId ArrayDecl
      { CALL(@4, @5, declParameter($4.string, false)); }
  ;

OldProcBody: OldVarDeclList OldStates LocFlags Init OldTransitions ;

OldVarDeclList:
    %empty
  | OldVarDeclList OldVarDecl
  ;

OldStates:
    T_STATE OldStateDeclList ';'
  | error ';'
  ;

OldStateDeclList: OldStateDecl | OldStateDeclList ',' OldStateDecl ;

OldStateDecl:
    NonTypeId { CALL(@1, @1, procState($1.string, false, false)); }
  | NonTypeId '{' OldInvariant '}' { CALL(@1, @4, procState($1.string, true, false)); }
  ;

OldInvariant:
    Expression
  | Expression error ','
  | OldInvariant ',' Expression { CALL(@1, @3, exprBinary(VEXA::AND)); }
  ;

OldTransitions:
    %empty
  | T_TRANS OldTransitionList ';'
  | T_TRANS error ';'
  ;

OldTransitionList:
    OldTransition
  | OldTransitionList ',' OldTransitionOpt
  ;

OldTransition:
    NonTypeId T_ARROW NonTypeId '{'
      { CALL(@1, @3, procEdgeBegin($1.string, $3.string, true, "")); }
      OldGuard Sync Assign '}'
      {
        state.savedSource = $1.string;
        CALL(@1, @8, procEdgeEnd($1.string, $3.string));
      }
  ;

OldTransitionOpt:
    T_ARROW NonTypeId '{'
      { CALL(@1, @2, procEdgeBegin(state.savedSource.c_str(), $2.string, true, "")); }
      OldGuard Sync Assign '}'
      { CALL(@1, @7, procEdgeEnd(state.savedSource.c_str(), $2.string)); }
  | OldTransition
  ;

OldGuard:
    %empty
  | T_GUARD OldGuardList ';' { CALL(@2, @2, procGuard()); }
  | T_GUARD OldGuardList error ';' { CALL(@2, @3, procGuard()); }
  ;

OldGuardList:
    Expression
  | OldGuardList ',' Expression { CALL(@1, @3, exprBinary(VEXA::AND)); }
  ;

/* ---------------------------------------------------------------- expressions */

ExprList:
    Expression
  | ExprList ',' Expression { CALL(@1, @3, exprComma()); }
  ;

Expression:
    T_FALSE { CALL(@1, @1, exprFalse()); }
  | T_TRUE { CALL(@1, @1, exprTrue()); }
  | T_NAT { CALL(@1, @1, exprNar($1.number)); }
  | T_FLOATING { CALL(@1, @1, exprDouble($1.floating)); }
  | BuiltinFunction1 '(' Expression ')'
      { CALL(@1, @4, exprBuiltinFunction1(static_cast<VEXA::kind_t>($1.number))); }
  | BuiltinFunction2 '(' Expression ',' Expression ')'
      { CALL(@1, @5, exprBuiltinFunction2(static_cast<VEXA::kind_t>($1.number))); }
  | NonTypeId { CALL(@1, @1, exprId($1.string)); }
  | Expression '(' CallBegin ArgList ')' { CALL(@1, @5, exprCallEnd($4.number)); }
  | Expression '(' CallBegin error ')' { CALL(@1, @5, exprCallEnd(0)); }
  | Expression '[' Expression ']' { CALL(@1, @4, exprArray()); }
  | Expression '[' error ']' { CALL(@1, @4, exprFalse()); }
  | '(' Expression ')' { $$ = $2; }
  | '(' error ')' { CALL(@1, @3, exprFalse()); }
  | Expression T_INCREMENT { CALL(@1, @2, exprPostIncrement()); }
  | T_INCREMENT Expression %prec UOPERATOR { CALL(@1, @2, exprPreIncrement()); }
  | Expression T_DECREMENT { CALL(@1, @2, exprPostDecrement()); }
  | T_DECREMENT Expression %prec UOPERATOR { CALL(@1, @2, exprPreDecrement()); }
  | T_MINUS T_POS_NEG_MAX { CALL(@1, @2, exprNar(INT32_MIN)); }
  | UnaryOp Expression %prec UOPERATOR
      { CALL(@1, @2, exprUnary(static_cast<VEXA::kind_t>($1.number))); }
  | Expression T_LT Expression { CALL(@1, @3, exprBinary(VEXA::LT)); }
  | Expression T_LEQ Expression { CALL(@1, @3, exprBinary(VEXA::LE)); }
  | Expression T_EQ Expression { CALL(@1, @3, exprBinary(VEXA::EQ)); }
  | Expression T_NEQ Expression { CALL(@1, @3, exprBinary(VEXA::NEQ)); }
  | Expression T_GT Expression { CALL(@1, @3, exprBinary(VEXA::GT)); }
  | Expression T_GEQ Expression { CALL(@1, @3, exprBinary(VEXA::GE)); }
  | Expression T_PLUS Expression { CALL(@1, @3, exprBinary(VEXA::PLUS)); }
  | Expression T_MINUS Expression { CALL(@1, @3, exprBinary(VEXA::MINUS)); }
  | Expression T_MULT Expression { CALL(@1, @3, exprBinary(VEXA::MULT)); }
  | Expression T_DIV Expression { CALL(@1, @3, exprBinary(VEXA::DIV)); }
  | Expression T_MOD Expression { CALL(@1, @3, exprBinary(VEXA::MOD)); }
  | Expression '&' Expression { CALL(@1, @3, exprBinary(VEXA::BIT_AND)); }
  | Expression T_OR Expression { CALL(@1, @3, exprBinary(VEXA::BIT_OR)); }
  | Expression T_XOR Expression { CALL(@1, @3, exprBinary(VEXA::BIT_XOR)); }
  | Expression T_LSHIFT Expression { CALL(@1, @3, exprBinary(VEXA::BIT_LSHIFT)); }
  | Expression T_RSHIFT Expression { CALL(@1, @3, exprBinary(VEXA::BIT_RSHIFT)); }
  | Expression T_BOOL_AND Expression { CALL(@1, @3, exprBinary(VEXA::AND)); }
  | Expression T_BOOL_OR Expression { CALL(@1, @3, exprBinary(VEXA::OR)); }
  | Expression '?' Expression ':' Expression { CALL(@1, @5, exprInlineIf()); }
  | Expression '.' NonTypeId { CALL(@1, @3, exprDot($3.string)); }
  | Expression '\'' { CALL(@1, @2, exprUnary(VEXA::RATE)); }
  | T_DEADLOCK { CALL(@1, @1, exprDeadlock()); }
  | Expression T_KW_IMPLY { CALL(@1, @1, exprUnary(VEXA::NOT)); } Expression
      { CALL(@3, @3, exprBinary(VEXA::OR)); }
  | Expression T_KW_AND Expression { CALL(@1, @3, exprBinary(VEXA::AND)); }
  | Expression T_KW_OR Expression { CALL(@1, @3, exprBinary(VEXA::OR)); }
  | Expression T_KW_XOR Expression { CALL(@1, @3, exprBinary(VEXA::XOR)); }
  | Expression T_MIN Expression { CALL(@1, @3, exprBinary(VEXA::MIN)); }
  | Expression T_MAX Expression { CALL(@1, @3, exprBinary(VEXA::MAX)); }
  | T_SUM '(' Id ':' Type ')' { CALL(@1, @6, exprSumBegin($3.string)); } Expression
      %prec T_ASSIGNMENT { CALL(@1, @8, exprSumEnd($3.string)); }
  | T_FORALL '(' Id ':' Type ')' { CALL(@1, @6, exprForAllBegin($3.string)); } Expression
      %prec T_ASSIGNMENT { CALL(@1, @8, exprForAllEnd($3.string)); }
  | T_EXISTS '(' Id ':' Type ')' { CALL(@1, @6, exprExistsBegin($3.string)); } Expression
      %prec T_ASSIGNMENT { CALL(@1, @8, exprExistsEnd($3.string)); }
  | DynamicExpression
  | MITLExpression
  | Assignment
  ;

CallBegin: %empty { CALL(@-1, @0, exprCallBegin()); };

DynamicExpression:
    T_SPAWN NonTypeId { CALL(@1, @2, exprId($2.string)); } '(' ArgList ')'
      { CALL(@1, @6, exprSpawn($5.number)); }
  | T_EXIT '(' ')' { CALL(@1, @3, exprExit()); }
  | T_NUMOF '(' NonTypeId ')'
      {
        CALL(@1, @1, exprId($3.string));
        CALL(@1, @4, exprNumOf());
      }
  | T_FORALL '(' Id ':' NonTypeId
      {
        CALL(@1, @5, exprId($5.string));
        CALL(@1, @5, exprForAllDynamicBegin($3.string, $5.string));
      }
      ')' '(' Expression ')' { CALL(@1, @8, exprForAllDynamicEnd($3.string)); }
  | T_EXISTS '(' Id ':' NonTypeId
      {
        CALL(@1, @5, exprId($5.string));
        CALL(@1, @5, exprExistsAllDynamicBegin($3.string, $5.string));
      }
      ')' '(' Expression ')' { CALL(@1, @8, exprExistsAllDynamicEnd($3.string)); }
  | T_SUM '(' Id ':' NonTypeId
      {
        CALL(@1, @5, exprId($5.string));
        CALL(@1, @5, exprSumDynamicBegin($3.string, $5.string));
      }
      ')' Expression { CALL(@1, @8, exprSumDynamicEnd($3.string)); }
  | T_FOREACH '(' Id ':' NonTypeId
      {
        CALL(@1, @5, exprId($5.string));
        CALL(@1, @5, exprForeachDynamicBegin($3.string, $5.string));
      }
      ')' Expression { CALL(@1, @8, exprForeachDynamicEnd($3.string)); }
  ;

Assignment:
    Expression AssignOp Expression %prec T_ASSIGNMENT
      { CALL(@1, @3, exprAssignment(static_cast<VEXA::kind_t>($2.number))); }
  ;

AssignOp:
    T_ASSIGNMENT { $$.number = VEXA::ASSIGN; }
  | T_ASSPLUS { $$.number = VEXA::ASSPLUS; }
  | T_ASSMINUS { $$.number = VEXA::ASSMINUS; }
  | T_ASSDIV { $$.number = VEXA::ASSDIV; }
  | T_ASSMOD { $$.number = VEXA::ASSMOD; }
  | T_ASSMULT { $$.number = VEXA::ASSMULT; }
  | T_ASSAND { $$.number = VEXA::ASSAND; }
  | T_ASSOR { $$.number = VEXA::ASSOR; }
  | T_ASSXOR { $$.number = VEXA::ASSXOR; }
  | T_ASSLSHIFT { $$.number = VEXA::ASSLSHIFT; }
  | T_ASSRSHIFT { $$.number = VEXA::ASSRSHIFT; }
  ;

UnaryOp:
    T_MINUS { $$.number = VEXA::MINUS; }
  | T_PLUS { $$.number = VEXA::PLUS; }
  | T_EXCLAM { $$.number = VEXA::NOT; }
  | T_KW_NOT { $$.number = VEXA::NOT; }
  ;

BuiltinFunction1:
    T_COS { $$.number = VEXA::COS; }
  | T_SIN { $$.number = VEXA::SIN; }
  | T_EXP { $$.number = VEXA::EXP; }
  | T_LOG { $$.number = VEXA::LOG; }
  | T_SQRT { $$.number = VEXA::SQRT; }
  | T_RANDOM { $$.number = VEXA::RANDOM; }
  | T_LN { $$.number = VEXA::LN; }
  | T_FABS { $$.number = VEXA::FABS; }
  | T_CEIL { $$.number = VEXA::CEIL; }
  | T_FLOOR { $$.number = VEXA::FLOOR; }
  ;

BuiltinFunction2: T_POW { $$.number = VEXA::POW; };

ArgList:
    %empty { $$.number = 0; }
  | Expression { $$.number = 1; }
  | ArgList ',' Expression { $$.number = $1.number + 1; }
  ;

/* ---------------------------------------------------------------- queries */

PropertyList: PropertyList2 Property ;

PropertyList2:
    %empty
  | PropertyList2 Property '\n'
  ;

BoolOrKWAnd: T_KW_AND | T_BOOL_AND ;

SubProperty:
    T_AF Expression { CALL(@1, @2, exprUnary(VEXA::AF)); }
  | T_AG '(' Expression BoolOrKWAnd T_AF Expression ')'
      {
        CALL(@5, @6, exprUnary(VEXA::AF));
        CALL(@3, @6, exprBinary(VEXA::AND));
        CALL(@1, @7, exprUnary(VEXA::AG));
      }
  | T_AG Expression { CALL(@1, @2, exprUnary(VEXA::AG)); }
  | T_EF Expression { CALL(@1, @2, exprUnary(VEXA::EF)); }
  | T_EG Expression { CALL(@1, @2, exprUnary(VEXA::EG)); }
  | Expression T_LEADSTO Expression { CALL(@1, @3, exprBinary(VEXA::LEADSTO)); }
  | 'A' '[' Expression 'U' Expression ']' { CALL(@1, @6, exprBinary(VEXA::A_UNTIL)); }
  | 'A' '[' Expression 'W' Expression ']' { CALL(@1, @6, exprBinary(VEXA::A_WEAK_UNTIL)); }
  ;

PropertyExpr:
    SubProperty { CALL(@1, @1, property()); }
  | T_AG_MULT Expression
      {
        CALL(@1, @2, exprUnary(VEXA::AG_MULT));
        CALL(@1, @2, property());
      }
  | T_EF_MULT Expression
      {
        CALL(@1, @2, exprUnary(VEXA::EF_MULT));
        CALL(@1, @2, property());
      }
  | T_PMAX Expression
      {
        CALL(@1, @2, exprUnary(VEXA::PMAX));
        CALL(@1, @2, property());
      }
  | T_CONTROL ':' SubProperty
      {
        CALL(@1, @3, exprUnary(VEXA::CONTROL));
        CALL(@1, @3, property());
      }
  | T_CONTROL '[' BoundType ']' ':' SubProperty
      {
        CALL(@1, @6, exprSMCControl($3.number));
        CALL(@1, @6, property());
      }
  | T_CONTROL_T T_MULT '(' Expression ',' Expression ')' ':' SubProperty
      {
        CALL(@1, @9, exprTernary(VEXA::CONTROL_TOPT, false));
        CALL(@1, @9, property());
      }
  | T_CONTROL_T T_MULT '(' Expression ')' ':' SubProperty
      {
        CALL(@1, @7, exprBinary(VEXA::CONTROL_TOPT_DEF1));
        CALL(@1, @7, property());
      }
  | T_CONTROL_T T_MULT ':' SubProperty
      {
        CALL(@1, @4, exprUnary(VEXA::CONTROL_TOPT_DEF2));
        CALL(@1, @4, property());
      }
  | T_EF T_CONTROL ':' SubProperty
      {
        CALL(@1, @4, exprUnary(VEXA::EF_CONTROL));
        CALL(@1, @4, property());
      }
  | BracketExprList T_CONTROL ':' SubProperty
      {
        CALL(@1, @4, exprBinary(VEXA::BRACKET_CONTROL));
        CALL(@1, @4, property());
      }
  | T_SIMULATION ':' SysComposition RestrictionList T_LEQ SysComposition
      {
        CALL(@3, @6, exprBinary(VEXA::SIMULATION_LE));
        CALL(@1, @6, property());
      }
  | T_SIMULATION ':' SysComposition T_GEQ SysComposition RestrictionList
      {
        CALL(@3, @6, exprBinary(VEXA::SIMULATION_GE));
        CALL(@1, @6, property());
      }
  | T_REFINEMENT ':' TIOSystem T_LEQ TIOSystem
      {
        CALL(@3, @5, exprBinary(VEXA::REFINEMENT_LE));
        CALL(@1, @5, property());
      }
  | T_REFINEMENT ':' TIOSystem T_GEQ TIOSystem
      {
        CALL(@3, @5, exprBinary(VEXA::REFINEMENT_GE));
        CALL(@1, @5, property());
      }
  | T_CONSISTENCY ':' TIOSystem { CALL(@1, @3, property()); }
  | T_SPECIFICATION ':' TIOSystem
      {
        CALL(@1, @3, exprUnary(VEXA::SPECIFICATION));
        CALL(@1, @3, property());
      }
  | T_IMPLEMENTATION ':' TIOSystem
      {
        CALL(@1, @3, exprUnary(VEXA::IMPLEMENTATION));
        CALL(@1, @3, property());
      }
  | T_SCENARIO ':' NonTypeId
      {
        CALL(@1, @3, scenario($3.string));
        CALL(@1, @3, exprScenario($3.string));
        CALL(@1, @3, property());
      }
  | T_PROBA '[' BoundType ']' '(' PathType Expression ')' CmpGLE T_FLOATING
      {
        CALL(@1, @10, exprProbaQualitative($3.number, static_cast<VEXA::kind_t>($6.number),
                                           static_cast<VEXA::kind_t>($9.number), $10.floating));
        CALL(@1, @10, property());
      }
  | T_PROBA '[' BoundType ']' '(' PathType Expression ')'
      {
        CALL(@1, @8, exprProbaQuantitative($3.number, static_cast<VEXA::kind_t>($6.number), false));
        CALL(@1, @8, property());
      }
  | T_PROBA '[' BoundType ']' '(' Expression 'U' Expression ')'
      {
        CALL(@1, @9, exprProbaQuantitative($3.number, VEXA::DIAMOND, true));
        CALL(@1, @9, property());
      }
  | T_PROBA '[' BoundType ']' '(' PathType Expression ')' T_GEQ
    T_PROBA '[' BoundType ']' '(' PathType Expression ')'
      {
        CALL(@1, @17, exprProbaCompare($3.number, static_cast<VEXA::kind_t>($6.number),
                                       $12.number, static_cast<VEXA::kind_t>($15.number)));
        CALL(@1, @17, property());
      }
  | T_SIMULATE T_NAT '[' BoundType ']' '{' NonEmptyExpressionList '}'
      {
        CALL(@1, @8, exprSimulate($2.number, $4.number, $7.number, false, 0));
        CALL(@1, @8, property());
      }
  | T_SIMULATE T_NAT '[' BoundType ']' '{' NonEmptyExpressionList '}' ':' Expression
      {
        CALL(@1, @10, exprSimulate($2.number, $4.number, $7.number, true, 0));
        CALL(@1, @10, property());
      }
  | T_SIMULATE T_NAT '[' BoundType ']' '{' NonEmptyExpressionList '}' ':' T_NAT ':' Expression
      {
        CALL(@1, @12, exprSimulate($2.number, $4.number, $7.number, true, $10.number));
        CALL(@1, @12, property());
      }
  | 'E' '[' BoundType ';' Expression ']' '(' Id ':' Expression ')'
      {
        CALL(@1, @11, exprProbaExpected($3.number, $8.string));
        CALL(@1, @11, property());
      }
  | T_PROBA Expression
      {
        CALL(@1, @2, exprMitlFormula());
        CALL(@1, @2, property());
      }
  ;

MITLExpression:
    '(' Expression 'U' '[' T_NAT ',' T_NAT ']' Expression ')'
      { CALL(@1, @10, exprMitlUntil($5.number, $7.number)); }
  | '(' Expression 'R' '[' T_NAT ',' T_NAT ']' Expression ')'
      { CALL(@1, @10, exprMitlRelease($5.number, $7.number)); }
  | '(' T_MITL_NEXT Expression ')' { CALL(@1, @4, exprMitlNext()); }
  | '(' T_DIAMOND '[' T_NAT ',' T_NAT ']' Expression ')'
      { CALL(@1, @4, exprMitlDiamond($4.number, $6.number)); }
  | '(' T_BOX '[' T_NAT ',' T_NAT ']' Expression ')'
      { CALL(@1, @4, exprMitlBox($4.number, $6.number)); }
  ;

BoundType:
    T_LEQ Expression { $$.number = 1; }
  | T_HASH T_LEQ Expression { $$.number = 0; }
  | Expression T_LEQ Expression { $$.number = 2; }
  ;

CmpGLE:
    T_GEQ { $$.number = VEXA::GE; }
  | T_LEQ { $$.number = VEXA::LE; }
  ;

PathType:
    T_BOX { $$.number = VEXA::BOX; }
  | T_DIAMOND { $$.number = VEXA::DIAMOND; }
  ;

ExpressionList:
    %empty { $$.number = 0; }
  | NonEmptyExpressionList
  ;

NonEmptyExpressionList:
    Expression { $$.number = 1; }
  | NonEmptyExpressionList ',' Expression { $$.number = $1.number + 1; }
  ;

SupPrefix:
    T_SUP ':' { CALL(@1, @2, exprTrue()); }
  | T_SUP '{' Expression '}' ':'
  ;

InfPrefix:
    T_INF ':' { CALL(@1, @2, exprTrue()); }
  | T_INF '{' Expression '}' ':'
  ;

Property:
    %empty
  | PropertyExpr
  | SupPrefix NonEmptyExpressionList
      {
        CALL(@1, @2, exprNary(VEXA::LIST, $2.number));
        CALL(@1, @2, exprBinary(VEXA::SUP_VAR));
        CALL(@1, @2, property());
      }
  | InfPrefix NonEmptyExpressionList
      {
        CALL(@1, @2, exprNary(VEXA::LIST, $2.number));
        CALL(@1, @2, exprBinary(VEXA::INF_VAR));
        CALL(@1, @2, property());
      }
  ;

/* Timed I/O queries: their words are never keywords, so no text reaches these rules. */

TIOSystem:
    IdExpr
      {
        CALL(@1, @1, exprTrue());
        CALL(@1, @1, exprUnary(VEXA::AG));
        CALL(@1, @1, exprBinary(VEXA::CONSISTENCY));
      }
  | '(' TIOSystem TIOOptionalProperty ')' { CALL(@2, @3, exprBinary(VEXA::CONSISTENCY)); }
  | '(' TIOStructComposition TIOOptionalProperty ')' { CALL(@2, @2, exprBinary(VEXA::CONSISTENCY)); }
  | '(' TIOComposition TIOOptionalProperty ')' { CALL(@2, @3, exprBinary(VEXA::CONSISTENCY)); }
  | '(' TIOConjunction TIOOptionalProperty ')' { CALL(@2, @3, exprBinary(VEXA::CONSISTENCY)); }
  | '(' TIOQuotient TIOOptionalProperty ')' { CALL(@2, @3, exprBinary(VEXA::CONSISTENCY)); }
  ;

IdExpr: NonTypeId { CALL(@1, @1, exprId($1.string)); };

TIOStructComposition:
    TIOStructCompositionList { CALL(@1, @1, exprNary(VEXA::TIO_STRUCT_COMPOSITION, $1.number)); }
  ;

TIOComposition:
    TIOCompositionList { CALL(@1, @1, exprNary(VEXA::TIO_COMPOSITION, $1.number)); }
  ;

TIOConjunction:
    TIOConjunctionList { CALL(@1, @1, exprNary(VEXA::TIO_CONJUNCTION, $1.number)); }
  ;

TIOQuotient: TIOSystem '\\' TIOSystem { CALL(@1, @3, exprBinary(VEXA::TIO_QUOTIENT)); };

TIOStructCompositionList:
    IdExpr T_PLUS IdExpr { $$.number = 2; }
  | TIOStructCompositionList T_PLUS IdExpr { $$.number = $1.number + 1; }
  ;

TIOCompositionList:
    TIOSystem T_BOOL_OR TIOSystem { $$.number = 2; }
  | TIOCompositionList T_BOOL_OR TIOSystem { $$.number = $1.number + 1; }
  ;

TIOConjunctionList:
    TIOSystem T_BOOL_AND TIOSystem { $$.number = 2; }
  | TIOConjunctionList T_BOOL_AND TIOSystem { $$.number = $1.number + 1; }
  ;

TIOOptionalProperty:
    %empty
      {
        CALL(@0, @0, exprTrue());
        CALL(@0, @0, exprUnary(VEXA::AG));
      }
  | ':' SubProperty
  ;

RestrictionList:
    %empty
      {
        CALL(@0, @0, exprNary(VEXA::LIST, 0));
        CALL(@0, @0, exprBinary(VEXA::RESTRICT));
      }
  | '\\' '{' ExpressionList '}'
      {
        CALL(@1, @4, exprNary(VEXA::LIST, $3.number));
        CALL(@1, @4, exprBinary(VEXA::RESTRICT));
      }
  ;

SysComposition:
    NonTypeId
      {
        CALL(@1, @1, exprId($1.string));
        CALL(@1, @1, exprNary(VEXA::LIST, 1));
      }
  | '(' DeclComposition ')' { CALL(@1, @3, exprNary(VEXA::LIST, $2.number)); }
  ;

DeclComposition:
    NonTypeId
      {
        CALL(@1, @1, exprId($1.string));
        $$.number = 1;
      }
  | DeclComposition T_BOOL_OR NonTypeId
      {
        CALL(@1, @3, exprId($3.string));
        $$.number = $1.number + 1;
      }
  ;

BracketExprList: '{' ExpressionList '}' { CALL(@1, @3, exprNary(VEXA::LIST, $2.number)); };

%%

namespace {

// Token names as syntax error messages print them.
const char *tokenName(yysymbol_kind_t kind) {
  switch (kind) {
  case YYSYMBOL_YYEOF:
    return "$end";
  case YYSYMBOL_YYUNDEF:
    return "$undefined";
  default:
    return yysymbol_name(kind);
  }
}

int vexa_parser_lex(VEXA_PARSER_STYPE *value, VEXA_PARSER_LTYPE *location) {
  int token;
  if (state.pendingStart != 0) {
    token = state.pendingStart;
    state.pendingStart = 0;
  } else {
    token = VEXA::parsing::scanToken(value);
  }
  *location = state.location;
  return token;
}

void vexa_parser_error(VEXA_PARSER_LTYPE *, const char *message) {
  VEXA::parsing::reportAtToken(VEXA::parsing::syntaxMessageKey(message));
}

} // namespace

// Lists the expected tokens only when there are at most four of them.
static int yyreport_syntax_error(const yypcontext_t *context) {
  constexpr int kMaxExpected = 4;
  yysymbol_kind_t expected[kMaxExpected];
  int count = yypcontext_expected_tokens(context, expected, kMaxExpected);
  if (count < 0)
    count = 0;
  std::string text = "syntax error, unexpected %s";
  for (int i = 0; i < count; ++i)
    text += i == 0 ? ", expecting %s" : " or %s";
  const char *names[kMaxExpected + 1];
  names[0] = tokenName(yypcontext_token(context));
  for (int i = 0; i < count; ++i)
    names[i + 1] = tokenName(expected[i]);
  std::string message;
  int next = 0;
  for (const char *p = VEXA::parsing::syntaxMessageKey(text.c_str()); *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's' && next <= count) {
      message += names[next++];
      ++p;
    } else {
      message += *p;
    }
  }
  VEXA::parsing::reportAtToken(message.c_str());
  return 0;
}

namespace VEXA::parsing {

int runParser() { return vexa_parser_parse(); }

} // namespace VEXA::parsing
