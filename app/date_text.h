// A model date as the program's entries write it: "d.m.yyyy h. h".
#pragma once

#include "kernel/model_date.h"

#include <string>

namespace tavro {

std::string DateText(const ModelDate &date);

} // namespace tavro
