// The lanes of the jobs that ops start, where a job waits for those before it.
#pragma once

#include "quillet/model/jobs.h"

namespace quillet::ops {

/// Every job that reads or changes the stored connections runs in this lane. So a list holds every
/// change that was asked for before it, and no older policy is saved over a newer one.
inline constexpr model::Lane connections_lane{model::Lane::Subject::Connections};

}  // namespace quillet::ops
