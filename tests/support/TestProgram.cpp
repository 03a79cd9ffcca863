// The main of every test program: runs the registered test its first argument names.

#include "TestProgram.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace testprogram {

namespace {

// Filled while the program's static objects are made, before main.
std::map<std::string, RunTest>& Tests()
{
    static std::map<std::string, RunTest> tests;
    return tests;
}

std::string TestName(const char* file)
{
    std::string name = file;
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (const auto dot = name.find('.'); dot != std::string::npos)
        name.erase(dot);
    return name;
}

}  // namespace

bool Register(const char* file, RunTest run)
{
    const std::string name = TestName(file);
    if (!Tests().emplace(name, run).second)
        std::fprintf(stderr, "two tests named %s in one program\n", name.c_str());
    return true;
}

}  // namespace testprogram

int main(int argc, char** argv)
{
    const auto& tests = testprogram::Tests();
    if (argc > 1 && argv[1][0] != '-') {
        const auto test = tests.find(argv[1]);
        if (test == tests.end()) {
            std::fprintf(stderr, "%s: no test named %s; this program has:\n", argv[0], argv[1]);
            for (const auto& [name, run] : tests)
                std::fprintf(stderr, "  %s\n", name.c_str());
            return 2;
        }
        // The test sees the program's name and the arguments after its own.
        std::vector<char*> args{argv[0]};
        args.insert(args.end(), argv + 2, argv + argc);
        args.push_back(nullptr);
        return test->second(argc - 1, args.data());
    }
    int failed = 0;
    for (const auto& [name, run] : tests) {
        std::printf("=== %s\n", name.c_str());
        std::fflush(stdout);
        failed += run(argc, argv);
    }
    return failed;
}
