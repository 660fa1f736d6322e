#pragma once
// The kernel calls on virtual time, and global memory that counts its blocks
// and notices a caller that frees twice or unlocks what it never locked.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/services.hpp"
#include "platform/sim_platform.hpp"
#include "sim/sim_time.hpp"

namespace platform::sim {

class SimKernel final : public Kernel {
 public:
  SimKernel(SimTime& time, FaultPlan& faults);
  ~SimKernel() override;

  void Sleep(DWORD milliseconds) override;
  DWORD GetTickCount() override;
  HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) override;
  void* GlobalLock(HGLOBAL block) override;
  BOOL GlobalUnlock(HGLOBAL block) override;
  HGLOBAL GlobalFree(HGLOBAL block) override;

  std::size_t live_blocks() const;
  std::size_t locked_blocks() const;
  std::vector<std::string> contract_violations() const;

 private:
  struct Block {
    std::vector<std::uint8_t> bytes;
    unsigned locks = 0;
    bool freed = false;
  };
  // The live block named, or null after noting why the handle is not usable.
  Block* find(HGLOBAL block, const char* call);

  SimTime& time_;
  FaultPlan& faults_;
  mutable std::mutex mutex_;
  std::map<std::uintptr_t, Block> blocks_;
  std::uintptr_t nextHandle_ = 0x10000;
  std::vector<std::string> violations_;
};

}  // namespace platform::sim
