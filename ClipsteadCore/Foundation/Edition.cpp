#include "ClipsteadCore/Foundation/Edition.h"

#include <QCoreApplication>

namespace Edition {

bool isBasic()
{
    return QCoreApplication::applicationName() == QLatin1String(basicIdentifier);
}

QString dataFolderName()
{
    return QString::fromLatin1(isBasic() ? basicIdentifier : fullIdentifier);
}

}
