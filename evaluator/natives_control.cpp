// The conditional natives: if, unless, either, any, all, switch and case
// (written in natives_control_internal.hpp, shared with compiled code).
//
// Each evaluates the chosen block into its own result slot (the call's first
// cell). A non-local exit met on the way (break, return ...) is left pending
// with the stacks already unrolled to its receiver: the native then returns
// at once without touching the stacks.
#include "evaluator/interpreter.hpp"
#include "evaluator/natives.hpp"
#include "evaluator/natives_control_internal.hpp"
#include "evaluator/rt_support.hpp"
#include "evaluator/stack.hpp"
#include "runtime/datatypes/logic.hpp"
#include "runtime/datatypes/none.hpp"
#include "runtime/fire.hpp"
#include "runtime/words.hpp"

namespace zuv::natives {

using namespace control;

void if_star(const int32_t*) {
    if_<Walked>(true);
}

void unless_star(const int32_t*) {
    if_<Walked>(false);
}

void either_star(const int32_t*) {
    either_<Walked>();
}

void any_star(const int32_t*) {
    any_all<Walked>(true);
}

void all_star(const int32_t*) {
    any_all<Walked>(false);
}

void switch_star(const int32_t* refinements) {
    int32_t default_case = refinements[0];
    control::switch_<control::Walked>(default_case);
}

void case_star(const int32_t* refinements) {
    case_<Walked>(refinements[0] != -1);
}

}  // namespace zuv::natives
