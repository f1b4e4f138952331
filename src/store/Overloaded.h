#pragma once

namespace larkfold {

// One visitor from several lambdas, for std::visit over a record's cases.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// Spelled out for compilers that do not deduce an aggregate's arguments (clang before 17).
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

} // namespace larkfold
