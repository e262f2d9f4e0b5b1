#include "errorbox.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

namespace ErrorBox {

QString text(const QString &message)
{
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

void guard(const std::function<void()> &work)
{
    try {
        work();
    } catch (const std::exception &error) {
        show(QString::fromUtf8(error.what()));
    } catch (...) {
        show(QString());
    }
}

} // namespace ErrorBox
