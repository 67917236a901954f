// The JSON type every layer of the server speaks.
#pragma once
#include <nlohmann/json.hpp>

namespace ts {
using json = nlohmann::json;
}
