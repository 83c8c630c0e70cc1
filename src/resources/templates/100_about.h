#pragma once

#include "platform/dialog_template.h"

// The About box.
extern const DlgTemplate kTemplate100;
