#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <utility>

// A fixed array of command parameters that takes no memory of its own while every element has
// its default value. Most commands of a script leave most parameters empty (a note none of
// them), and a loaded script of hundreds of thousands of commands would otherwise hold all of
// them. Reading never allocates: an unallocated array reads as defaults. Writing access (the
// non-const operator[], a non-const loop) makes the elements, since the caller may store
// through the reference; Set stores a default without making them.
template <class T, std::size_t N>
class TParamArray {
 public:
  using Elements = std::array<T, N>;

  TParamArray() = default;
  TParamArray(const TParamArray& other) { *this = other; }
  TParamArray(TParamArray&&) noexcept = default;
  // A copy holds elements only when there is a value among them: a command the editor filled
  // with empty fields goes into the script as compact as one read from a file.
  TParamArray& operator=(const TParamArray& other) {
    if (this != &other) *this = other.Read();
    return *this;
  }
  TParamArray& operator=(TParamArray&&) noexcept = default;
  // c.Strings = {"a", "b", ...}
  TParamArray& operator=(const Elements& values) {
    if (values == Defaults())
      items_.reset();
    else
      Own() = values;
    return *this;
  }

  static constexpr std::size_t size() { return N; }
  const T& operator[](std::size_t i) const { return Read()[i]; }
  T& operator[](std::size_t i) { return Own()[i]; }
  auto begin() const { return Read().begin(); }
  auto end() const { return Read().end(); }
  auto begin() { return Own().begin(); }
  auto end() { return Own().end(); }

  // Stores value at i; a default value into an array without elements changes nothing.
  template <class V>
  void Set(std::size_t i, V&& value) {
    if (items_ || !(value == T{})) Own()[i] = std::forward<V>(value);
  }
  // Every element back to its default, the memory given back.
  void Reset() { items_.reset(); }
  // Whether the array holds elements of its own (for the memory it takes).
  bool Allocated() const { return items_ != nullptr; }

 private:
  static const Elements& Defaults() {
    static const Elements defaults{};
    return defaults;
  }
  const Elements& Read() const { return items_ ? *items_ : Defaults(); }
  Elements& Own() {
    if (!items_) items_ = std::make_unique<Elements>();
    return *items_;
  }

  std::unique_ptr<Elements> items_;
};
