#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// A benchmark's command line: options that each take a whole number or a text. Parsing throws
// std::runtime_error with the usage line for anything else, and with the option's name for a number
// below its least value.
class BenchArguments
{
public:
    explicit BenchArguments(const char* usage) : usage_(usage) {}

    BenchArguments& number(const char* name, int& value, int least = 1);
    BenchArguments& text(const char* name, QString& value);
    void parse(int argc, char** argv) const;

private:
    struct Option
    {
        QByteArray name;
        int* number = nullptr;
        int least = 1;
        QString* text = nullptr;
    };
    const char* usage_;
    std::vector<Option> options_;
};
