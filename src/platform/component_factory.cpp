/*
 * Keeps one process-wide list of names and constructors, searched in order by Find. Create runs
 * the constructor found, so a name must be registered before it is created.
 */
#include "platform/component_factory.h"

#include "util/text.h"

TComponentFactory& TComponentFactory::Instance() {
  static TComponentFactory factory;
  return factory;
}

const TComponentFactory::TEntry* TComponentFactory::Find(const std::string& progId) const {
  // The pointer goes into entries_, so a later Register that grows the vector can invalidate it.
  for (const TEntry& e : entries_)
    if (SameText(e.ProgId, progId)) return &e;
  return nullptr;
}

void TComponentFactory::Register(const std::string& progId, TConstructor constructor) {
  for (TEntry& e : entries_)
    if (SameText(e.ProgId, progId)) {
      e.Constructor = std::move(constructor);
      return;
    }
  entries_.push_back({progId, std::move(constructor)});
}

bool TComponentFactory::IsRegistered(const std::string& progId) const {
  return Find(progId) != nullptr;
}

std::unique_ptr<TComponent> TComponentFactory::Create(const std::string& progId) const {
  const TEntry* entry = Find(progId);
  // A name registered with an empty constructor passes IsRegistered but is refused here.
  if (!entry || !entry->Constructor) throw EComponentError("Invalid class string: " + progId);
  std::unique_ptr<TComponent> component;
  try {
    component = entry->Constructor();
  } catch (const std::exception& e) {
    throw EComponentError("Cannot create " + progId + ": " + e.what());
  }
  if (!component) throw EComponentError("Cannot create " + progId);
  return component;
}
