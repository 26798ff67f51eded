#include "platform/dialog/Dialog.h"

namespace plat {
std::unique_ptr<DialogHost> CreateGtkDialogHost(const std::string&) { return nullptr; }
DialogBaseUnits BaseUnitsOf(const std::string&, int) { return {}; }
}
