/* A host of the Relief plug-in in plain C, written against zy_rlf.h alone: it loads the module,
 * lists its title and filters a binary PPM (P6, maxval 255) through FilterProc.
 * Usage: sample_host MODULE SETTINGS_DIR INPUT.ppm OUTPUT.ppm
 * The module keeps its choice of direction and grey in SETTINGS_DIR's zy_rlf.dat; with none
 * there it uses its defaults. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "zy_rlf.h"

/* The callbacks get no context pointer, so the picture they serve is kept here. */
static struct {
  int32_t width;
  int32_t height;
  uint8_t* pixels;
} picture;

static uint8_t* PictureRow(int32_t row) {
  return picture.pixels + (size_t)row * 3 * (size_t)picture.width;
}

static int32_t ZY_RLF_CALL ReadRow(int32_t row, int32_t firstColumn, int32_t lastColumn,
                                   uint8_t* buffer, int32_t flag) {
  (void)firstColumn, (void)lastColumn, (void)flag;
  memcpy(buffer, PictureRow(row), 3 * (size_t)picture.width);
  return 1;
}

/* In place: the module reads a row for the last time before it writes it. */
static int32_t ZY_RLF_CALL WriteRow(int32_t row, int32_t firstColumn, int32_t lastColumn,
                                    uint8_t* buffer, int32_t flag) {
  (void)firstColumn, (void)lastColumn, (void)flag;
  memcpy(PictureRow(row), buffer, 3 * (size_t)picture.width);
  return 1;
}

static void ShowProgress(uintptr_t state, intptr_t percent) {
  if (state == ZY_RLF_PROGRESS_RUNNING) fprintf(stderr, "\r%3d%%", (int)percent);
  if (state == ZY_RLF_PROGRESS_DONE) fprintf(stderr, "\rdone\n");
}

/* Any function found in the module, before it is given its own type. */
typedef void (*ModuleFunction)(void);

#ifdef _WIN32
static LRESULT CALLBACK ProgressProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != ZY_RLF_PROGRESS_MESSAGE) return DefWindowProcA(window, message, wParam, lParam);
  ShowProgress(wParam, lParam);
  return 0;
}

/* A message-only window of this thread: SendMessageA from this same thread calls its procedure
 * directly, with no message loop. */
static HostWindow OpenProgressWindow(void) {
  WNDCLASSA windowClass;
  memset(&windowClass, 0, sizeof windowClass);
  windowClass.lpfnWndProc = ProgressProcedure;
  windowClass.hInstance = GetModuleHandleA(NULL);
  windowClass.lpszClassName = "SampleHostProgress";
  RegisterClassA(&windowClass);
  return CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
                         windowClass.hInstance, NULL);
}

static void* OpenModule(const char* path) {
  return LoadLibraryA(path);
}

static ModuleFunction FindExport(void* module, const char* name) {
  return (ModuleFunction)GetProcAddress((HMODULE)module, name);
}
#else
static intptr_t ProgressProcedure(HostWindow window, uint32_t message, uintptr_t wParam,
                                  intptr_t lParam) {
  (void)window;
  if (message == ZY_RLF_PROGRESS_MESSAGE) ShowProgress(wParam, lParam);
  return 0;
}

static HostWindow OpenProgressWindow(void) {
  static HostWindowRecord window = {ProgressProcedure};
  return &window;
}

static void* OpenModule(const char* path) {
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

static ModuleFunction FindExport(void* module, const char* name) {
  void* symbol = dlsym(module, name);
  ModuleFunction function;
  memcpy(&function, &symbol, sizeof function);
  return function;
}
#endif

static int Fail(const char* what, const char* name) {
  fprintf(stderr, "sample_host: %s: %s\n", name, what);
  return 1;
}

/* A PPM header number, after blanks and # comments. */
static long ReadNumber(FILE* file) {
  int c = fgetc(file);
  while (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '#') {
    if (c == '#') {
      while (c != '\n' && c != EOF) c = fgetc(file);
    }
    c = fgetc(file);
  }
  if (c < '0' || c > '9') return -1;
  long number = 0;
  for (; c >= '0' && c <= '9'; c = fgetc(file)) {
    if (number > 100000000) return -1;
    number = 10 * number + (c - '0');
  }
  return number; /* the one blank after the number is read too */
}

static int ReadPicture(const char* path) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) return 0;
  const long width = fgetc(file) == 'P' && fgetc(file) == '6' ? ReadNumber(file) : -1;
  const long height = ReadNumber(file);
  const int ok = width > 0 && height > 0 && ReadNumber(file) == 255;
  const size_t bytes = ok ? (size_t)width * (size_t)height * 3 : 0;
  picture.width = (int32_t)width;
  picture.height = (int32_t)height;
  picture.pixels = ok ? malloc(bytes) : NULL;
  const int read = picture.pixels != NULL && fread(picture.pixels, 1, bytes, file) == bytes;
  fclose(file);
  return read;
}

static int WritePicture(const char* path) {
  FILE* file = fopen(path, "wb");
  if (file == NULL) return 0;
  const size_t bytes = (size_t)picture.width * (size_t)picture.height * 3;
  int written = fprintf(file, "P6\n%d %d\n255\n", (int)picture.width, (int)picture.height) > 0 &&
                fwrite(picture.pixels, 1, bytes, file) == bytes;
  written = fclose(file) == 0 && written;
  if (!written) remove(path);
  return written;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: sample_host MODULE SETTINGS_DIR INPUT.ppm OUTPUT.ppm\n");
    return 2;
  }
  /* The module appends its file name to the folder as it is, so the host adds the separator
   * ('/' does on Windows too). */
  char directory[ZY_RLF_SETTINGS_DIRECTORY_MAX + 1];
  const size_t length = strlen(argv[2]);
  const int separated = length > 0 && (argv[2][length - 1] == '/' || argv[2][length - 1] == '\\');
  if (length == 0 || length + !separated > ZY_RLF_SETTINGS_DIRECTORY_MAX) {
    return Fail("not a folder name the module takes (245 characters at most)", argv[2]);
  }
  memcpy(directory, argv[2], length + 1);
  if (!separated) strcat(directory, "/");

  void* module = OpenModule(argv[1]);
  if (module == NULL) return Fail("cannot load the module", argv[1]);
  const FilterGetTitleFunction getTitle =
      (FilterGetTitleFunction)FindExport(module, "FilterGetTitle");
  const FilterProcFunction filterProc = (FilterProcFunction)FindExport(module, "FilterProc");
  if (getTitle == NULL || filterProc == NULL) return Fail("not the plug-in", argv[1]);

  char title[ZY_RLF_TITLE_BYTES];
  int32_t first, second;
  getTitle(NULL, title, &first, &second);
  printf("filter: %s (%d, %d)\n", title, (int)first, (int)second);

  if (!ReadPicture(argv[3])) return Fail("cannot read it as a P6 picture of maxval 255", argv[3]);
  const ImageSize size = {picture.width, picture.height};
  RowCallback readCell = ReadRow;
  RowCallback writeCell = WriteRow;
  if (filterProc(OpenProgressWindow(), &size, &writeCell, &readCell, directory) != 1) {
    return Fail("the plug-in got no memory for this width", argv[3]);
  }
  if (!WritePicture(argv[4])) return Fail("cannot write it", argv[4]);
  free(picture.pixels);
  return 0;
}
