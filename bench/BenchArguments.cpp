/*
 * Gathers option names with pointers to the caller's variables, then fills those variables from
 * name and value pairs. The variables must outlive parse, and one whose option is not given keeps
 * its value as the default.
 */
#include "BenchArguments.h"

#include <stdexcept>
#include <string>

BenchArguments& BenchArguments::number(const char* name, int& value, int least)
{
    options_.push_back({name, &value, least, nullptr});
    return *this;
}

BenchArguments& BenchArguments::text(const char* name, QString& value)
{
    options_.push_back({name, nullptr, 1, &value});
    return *this;
}

void BenchArguments::parse(int argc, char** argv) const
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray given = argv[i];
        const Option* option = nullptr;
        for (const Option& o : options_)
            if (o.name == given)
                option = &o;
        // A known option at the end of the line, with no value after it, is refused like an
        // unknown one.
        if (!option || i + 1 >= argc)
            throw std::runtime_error(usage_);
        const QByteArray value = argv[++i];
        if (option->text) {
            *option->text = QString::fromLocal8Bit(value);
            continue;
        }
        bool ok = false;
        *option->number = value.toInt(&ok);
        if (!ok || *option->number < option->least)
            throw std::runtime_error(given.toStdString() + " needs a whole number of at least " +
                                     std::to_string(option->least));
    }
}
