// Prints the stage's facts as the page gets them, for the page's own tests.
#include <stagefacts.h>

#include <cstdio>

int main()
{
    const QByteArray script = StageFacts::script();
    return std::fwrite(script.constData(), 1, size_t(script.size()), stdout)
            == size_t(script.size())
        ? 0
        : 1;
}
