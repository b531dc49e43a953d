#pragma once

#include <vector>

// The condition stack of a run: one entry per open condition or loop, telling whether its body
// runs. Reading below the bottom gives true, so an empty stack lets everything run.
class TBoolList {
 public:
  void Push(bool value) { items_.push_back(value); }
  void Pop() {
    if (!items_.empty()) items_.pop_back();
  }
  bool Get(int index) const {
    if (index < 0) return true;
    return items_.at(static_cast<size_t>(index));
  }
  bool Top() const { return Get(Count() - 1); }
  int Count() const { return static_cast<int>(items_.size()); }

 private:
  std::vector<bool> items_;
};

// One open loop: where it starts and how many passes its body has made.
struct TPolozkaCyklu {
  int StartIndex = 0;
  int Count = 0;
};

// The loop stack of a run. The top frame's fields read as 0 when no loop is open.
class TCyklus {
 public:
  void Push(int startIndex) { items_.push_back(TPolozkaCyklu{startIndex, 0}); }
  void Pop() {
    if (!items_.empty()) items_.pop_back();
  }
  int Count() const { return items_.empty() ? 0 : items_.back().Count; }
  int StartIndex() const { return items_.empty() ? 0 : items_.back().StartIndex; }
  void IncCount() {
    if (!items_.empty()) ++items_.back().Count;
  }
  bool Empty() const { return items_.empty(); }

 private:
  std::vector<TPolozkaCyklu> items_;
};
