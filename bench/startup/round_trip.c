/* round_trip [ask]
 *
 * The floor for the summary figure: a program that does on its terminal only
 * what the question about the cursor needs, and prints the address line. With
 * "ask" it turns off echo and line input, sends the cursor-position question
 * and the device-attributes question behind it, reads until the attributes
 * answer ends, and puts the settings back; without it, it only changes and
 * restores the settings. The difference between the two is one round trip
 * through the pseudo-terminal, which no drawing of the summary can avoid. */
#include <poll.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char **argv) {
  struct termios before, quiet;
  if (tcgetattr(0, &before) != 0) return 1;
  quiet = before;
  quiet.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
  tcsetattr(0, TCSANOW, &quiet);
  if (argc > 1 && strcmp(argv[1], "ask") == 0) {
    static const char kQuestions[] = "\x1b[6n\x1b[c";
    if (write(1, kQuestions, sizeof kQuestions - 1) < 0) return 1;
    char answer[64];
    size_t got = 0;
    while (got < sizeof answer) {
      struct pollfd wait = {0, POLLIN, 0};
      if (poll(&wait, 1, 500) <= 0) break;
      ssize_t n = read(0, answer + got, sizeof answer - got);
      if (n <= 0) break;
      got += (size_t)n;
      if (memchr(answer, 'c', got) != NULL) break;
    }
  }
  static const char kLine[] = "192.168.0.1\r\n";
  if (write(1, kLine, sizeof kLine - 1) < 0) return 1;
  tcsetattr(0, TCSANOW, &before);
  return 0;
}
