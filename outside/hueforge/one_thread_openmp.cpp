// The OpenMP runtime that the quantiser (libimagequant, built with OpenMP)
// calls, for a program that runs it on the calling thread alone: every
// parallel region runs there, as a team of one, and no thread is ever
// started. GCC's runtime (libgomp) does the same for a team of one, but
// reads its settings from the environment and the processor count as the
// program starts and makes a system call at every barrier (a thousand in a
// run of the palette tool), a measurable part of the tool's time. These six
// entry points are all the quantiser's archive calls: one more it came to
// need would fail the link, never a run.
extern "C" {

void GOMP_parallel(void (*region)(void*), void* data, unsigned /*threads*/, unsigned /*flags*/) { region(data); }
// Atomic updates among the threads of a team: there are no others.
void GOMP_atomic_start() {}
void GOMP_atomic_end() {}
int omp_get_max_threads() { return 1; }
int omp_get_num_threads() { return 1; }
int omp_get_thread_num() { return 0; }

}  // extern "C"
