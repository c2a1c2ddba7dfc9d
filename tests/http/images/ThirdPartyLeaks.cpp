// Leaks outside this project that LeakSanitizer must not report for the picture tests.
//
// libimagequant 2.17.0 (the GIF writer's colour quantiser) loses its temporary row buffers (16 bytes per
// pixel of width, per thread) whenever it quantises a picture of more than 4 million pixels: the buffers
// allocated when the image is created are allocated again, without freeing the first ones, when its
// histogram is built. Later releases of the library fix it. The tests write 4000 x 3000 GIF sources; the
// server's derived GIFs stay far below that size except for a thumbnail sent at its own size.

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libimagequant.so\n";
}
