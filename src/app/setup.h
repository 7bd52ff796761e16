// The setup step: prepares the data folder, opens the database, loads the process secrets, starts
// the background work and registers the shared state. It runs once, on the main thread, after the
// window exists and before any command is delivered. Every failure stops the program (exit 101).
#pragma once
#include <filesystem>
#include <memory>
#include <typeindex>
#include <vector>

#include "app/config.h"
#include "db/database.h"

namespace vz::app {

// The shell's state registry: one object per type, looked up by type, kept in registration order.
class StateRegistry {
 public:
  // False (and nothing stored) when an object of that type is already registered.
  template <class T>
  bool manage(T value) {
    if (get<T>()) return false;
    slots_.push_back({typeid(T), std::make_shared<T>(std::move(value))});
    return true;
  }
  template <class T>
  const T* get() const {
    for (const auto& s : slots_)
      if (s.type == typeid(T)) return static_cast<const T*>(s.object.get());
    return nullptr;
  }
  std::vector<std::type_index> order() const {
    std::vector<std::type_index> out;
    for (const auto& s : slots_) out.push_back(s.type);
    return out;
  }

 private:
  struct Slot {
    std::type_index type;
    std::shared_ptr<void> object;
  };
  std::vector<Slot> slots_;
};

// Runs the setup step; on return the registry holds Database, CloudSyncRuntime, AuthSessionState
// (in that order) and the AppHandle of the data folder.
void setup_app(const LaunchOptions& options, StateRegistry& registry);

}  // namespace vz::app
