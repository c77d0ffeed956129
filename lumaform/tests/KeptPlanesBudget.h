#pragma once

// The kept glass planes' budget set for one test and given back after it.

#include <cstddef>

#include "glass/BudgetedStore.h"
#include "glass/Glass.h"

namespace lmf {

class KeptPlanesBudget {
public:
    explicit KeptPlanesBudget(std::size_t bytes) : before_(keptGlassPlanesStore().budget()) {
        keptGlassPlanesStore().setBudget(bytes);
    }
    ~KeptPlanesBudget() { keptGlassPlanesStore().setBudget(before_); }
    KeptPlanesBudget(const KeptPlanesBudget&) = delete;
    KeptPlanesBudget& operator=(const KeptPlanesBudget&) = delete;

private:
    std::size_t before_;
};

} // namespace lmf
