#pragma once
// The core's own AI, key and export calls behind the model's CoreCalls seam.
#include "app/model/AppSeams.h"

#include <memory>

namespace tavrin::app {

std::shared_ptr<CoreCalls> makeCoreCalls();

}  // namespace tavrin::app
