#pragma once

#include <QObject>
#include <functional>
#include <memory>

namespace orbel {

// Makes one Qt Test suite object.
using PageSuiteFactory = std::function<std::unique_ptr<QObject>()>;

// Registers a suite under the base name of the file that defines it ("test_scan_page"): every
// page and dialog suite lives in one test program, which runs the suite its first argument names.
bool registerPageSuite(const char* file, PageSuiteFactory factory);

}  // namespace orbel

// In place of QTEST_MAIN: the suite class is registered under its file's name.
#define ORBEL_PAGE_SUITE(SuiteClass)                                               \
    namespace {                                                                    \
    [[maybe_unused]] const bool pageSuiteRegistered = orbel::registerPageSuite(    \
        __FILE__, [] { return std::unique_ptr<QObject>(std::make_unique<SuiteClass>()); }); \
    }
