#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/exception.h"

// What late-bound creation hands out: the caller asks for the interface it needs.
class TComponent {
 public:
  virtual ~TComponent() = default;
};

// A component that cannot be created: an unknown name, or a constructor that failed.
class EComponentError : public Exception {
 public:
  using Exception::Exception;
};

// Components created by name ("Cifrex.Crypto.1"): a name maps to a constructor that a higher
// layer registers, so that the caller of CreateComponent need not know who implements it.
class TComponentFactory {
 public:
  using TConstructor = std::function<std::unique_ptr<TComponent>()>;

  // The one table of the program.
  static TComponentFactory& Instance();

  // Names ignore letter case, as class names of the system registry do. A second registration
  // of a name replaces the first.
  void Register(const std::string& progId, TConstructor constructor);
  bool IsRegistered(const std::string& progId) const;
  // EComponentError when the name is unknown or its constructor fails.
  std::unique_ptr<TComponent> Create(const std::string& progId) const;

 private:
  struct TEntry {
    std::string ProgId;
    TConstructor Constructor;
  };
  const TEntry* Find(const std::string& progId) const;
  std::vector<TEntry> entries_;
};
