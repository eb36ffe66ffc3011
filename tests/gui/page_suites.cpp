// The one test program of the page and dialog suites: the first argument names the suite, the
// rest are Qt Test's own options.
#include "page_suites.h"

#include <QApplication>
#include <QtTest>
#include <cstdio>
#include <map>
#include <string>

namespace orbel {
namespace {

std::map<std::string, PageSuiteFactory>& suites() {
    static std::map<std::string, PageSuiteFactory> all;
    return all;
}

std::string baseName(const char* file) {
    std::string name(file);
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

}  // namespace

bool registerPageSuite(const char* file, PageSuiteFactory factory) {
    return suites().emplace(baseName(file), std::move(factory)).second;
}

}  // namespace orbel

int main(int argc, char* argv[]) {
    auto& suites = orbel::suites();
    const auto suite = argc > 1 ? suites.find(argv[1]) : suites.end();
    if (suite == suites.end()) {
        std::fprintf(stderr, "usage: %s SUITE [Qt Test options]\nsuites:\n", argv[0]);
        for (const auto& entry : suites) std::fprintf(stderr, "  %s\n", entry.first.c_str());
        return 2;
    }
    // The suite's name stands in for the program's name, as with a program per suite.
    argv[1] = argv[0];
    --argc;
    ++argv;
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    const std::unique_ptr<QObject> tests = suite->second();
    return QTest::qExec(tests.get(), argc, argv);
}
