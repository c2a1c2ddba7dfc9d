// Times making derived pictures in the process, as a connection thread makes them: a 48 x 48 thumbnail
// and a ".large" copy (1024 x 768) of one picture, on one thread and on two at once. The picture and the
// temporary folder are given on the command line; bench/pictures_compare.sh runs it beside vipsthumbnail.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "http/images/DerivedImage.h"
#include "http/images/ImagingLibrary.h"

namespace {

void MakeAndDelete(benchmark::State& state, const std::string& path, const std::string& tempFolder) {
    for (auto _ : state) {
        const std::optional<DerivedPicture> made = MakeDerivedImage(path, tempFolder);
        if (!made || !made->temporary || ::unlink(made->path.c_str()) != 0) {
            state.SkipWithError("no picture was made");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
    if (!InitImaging(argv[0])) {
        std::fprintf(stderr, "pictures_bench: the imaging library did not start\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: pictures_bench [benchmark options] PICTURE TEMP_FOLDER\n");
        return 2;
    }
    const std::filesystem::path picture = argv[1];
    const std::string tempFolder = argv[2];
    const auto markedPath = [&](const char* marker) {
        return (picture.parent_path() / marker / picture.filename()).string();
    };
    for (const auto& [name, marker] : {std::pair{"thumbnail", ".thumbnail"}, std::pair{"large", ".large"}}) {
        benchmark::RegisterBenchmark(name, MakeAndDelete, markedPath(marker), tempFolder)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Threads(1)
            ->Threads(2);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ShutdownImaging();
    return 0;
}
