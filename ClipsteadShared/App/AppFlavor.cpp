#include "ClipsteadShared/App/AppFlavor.h"

namespace AppFlavors {

AppFlavor current()
{
    return Edition::isBasic() ? AppFlavor::basic : AppFlavor::full;
}

}
