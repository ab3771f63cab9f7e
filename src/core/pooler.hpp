#pragma once
// Pool membership: keeps the game controller's counts of live police cars, player vehicles
// and helicopters right when a pooled object is switched off, and puts player vehicles and
// helicopters back under their pool parent 12 s later.
#include "platform/runtime/fields.hpp"
#include "platform/runtime/object.hpp"

namespace citywide::core {

class MPooler : public platform::Component {
 public:
  CITYWIDE_FIELDS(MPooler);
  enum class PoolName { PoliceCarPool = 0, PoliceDriverPool = 1, PlayerCarPool = 2, HeliPool = 3 };
  PoolName poolName = PoolName::PoliceCarPool;

  // Seconds between switching off and returning to the pool parent.
  static constexpr double kReturnDelay = 12;

  void AddInPool();

 protected:
  void onDisable() override;
};

const char* poolNameText(MPooler::PoolName name);

}  // namespace citywide::core
