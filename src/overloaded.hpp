#pragma once
// One visitor from several lambdas, for std::visit over the application's variants.

namespace corvane {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace corvane
