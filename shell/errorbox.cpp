/*
 * Shows a modal error box and returns once it is dismissed.
 */
#include "errorbox.h"

#include <QApplication>
#include <QMessageBox>

namespace ErrorBox {

QString text(const QString &message)
{
    // "Failed" gains a dot; "Failed!" does not, as "!" (33) is below "." (46).
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

void show(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), text(message),
                    QMessageBox::Ok);
    box.exec();
}

} // namespace ErrorBox
