#pragma once
// Widget operations: a visitor that walks every widget of a window and may act on its state.

#include <functional>
#include <string>

#include "gui/geometry.hpp"
#include "gui/tree.hpp"

namespace gui {

// A custom state offered to an operation: its type tag and the value.
class CustomState {
 public:
  template <class T>
  explicit CustomState(T& value) : tag_(Tag::of<T>()), value_(&value) {}
  template <class T>
  T* as() const { return tag_ == Tag::of<T>() ? static_cast<T*>(value_) : nullptr; }

 private:
  Tag tag_;
  void* value_;
};

class Operation {
 public:
  virtual ~Operation() = default;
  // A widget with children; `children` visits them. The default descends. `id` is the key of
  // an element that has one.
  virtual void container(const std::string* id, const Rectangle& bounds, const std::function<void(Operation&)>& children) {
    (void)id, (void)bounds;
    children(*this);
  }
  virtual void scrollable(const std::string* id, const Rectangle& bounds, float& offset_y) { (void)id, (void)bounds, (void)offset_y; }
  virtual void text_input(const std::string* id, std::string_view value) { (void)id, (void)value; }
  virtual void custom(CustomState state, const std::string* id, const Rectangle& bounds) { (void)state, (void)id, (void)bounds; }
};

// An operation that ends with a result.
template <class T>
class OperationWithResult : public Operation {
 public:
  virtual T finish() = 0;
};

}  // namespace gui
