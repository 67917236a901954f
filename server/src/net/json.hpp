#pragma once
#include <nlohmann/json.hpp>

namespace ts {
using json = nlohmann::json;
}
