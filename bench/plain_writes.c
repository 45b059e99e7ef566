/* The baseline that tools/bench.sh sets column-minima against: the same
   exercise written as plain C, with the same system calls and the same
   write calls. It reads both dimensions from one read of 128 bytes, fills
   the matrix from the same generator seeded from the clock, finds the
   column minima and writes both listings through a 128-byte buffer: on a
   character device one write per statement, otherwise one each time the
   buffer is full and one for the rest at the end. It ignores SIGPIPE and
   SIGXFSZ as the program does, and checks nothing else: it has no failure
   report, no text conversion and no pauses beyond the one read. */
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { BufferSize = 128, MaxDimension = 100 };

static unsigned char InputBuffer[BufferSize];
static unsigned char OutputBuffer[BufferSize];
static size_t Held;
static int ToCharacterDevice;
static int WriteFailed;
static int32_t Matrix[MaxDimension][MaxDimension];
static int32_t Minima[MaxDimension];
static uint64_t State, Increment;

static void WriteAll(const unsigned char *Bytes, size_t Length) {
    while (Length > 0 && !WriteFailed) {
        const ssize_t Written = write(STDOUT_FILENO, Bytes, Length);
        if (Written <= 0) {
            WriteFailed = 1;
            return;
        }
        Bytes += Written;
        Length -= (size_t)Written;
    }
}

static void Put(const char *Text, size_t Length) {
    for (size_t Index = 0; Index < Length; ++Index) {
        OutputBuffer[Held++] = (unsigned char)Text[Index];
        if (Held == BufferSize) {
            WriteAll(OutputBuffer, Held);
            Held = 0;
        }
    }
}

/* The end of a statement: on a character device everything held goes. */
static void EndStatement(void) {
    if (ToCharacterDevice && Held > 0) {
        WriteAll(OutputBuffer, Held);
        Held = 0;
    }
}

static void PutField(int32_t Value, int Width) {
    char Text[12];
    int Start = 12;
    uint32_t Rest = Value < 0 ? 0u - (uint32_t)Value : (uint32_t)Value;
    do {
        Text[--Start] = (char)('0' + Rest % 10);
        Rest /= 10;
    } while (Rest != 0);
    if (Value < 0) {
        Text[--Start] = '-';
    }
    for (int Padding = Width - (12 - Start); Padding > 0; --Padding) {
        Put(" ", 1);
    }
    Put(Text + Start, (size_t)(12 - Start));
}

#define PUT(Text) Put(Text, sizeof Text - 1)

static uint64_t Mix(uint64_t Value) {
    Value = (Value ^ (Value >> 30)) * 0xBF58476D1CE4E5B9u;
    Value = (Value ^ (Value >> 27)) * 0x94D049BB133111EBu;
    return Value ^ (Value >> 31);
}

static uint32_t Next(void) {
    const uint64_t Old = State;
    State = Old * 6364136223846793005u + Increment;
    const uint32_t XorShifted = (uint32_t)(((Old >> 18) ^ Old) >> 27);
    const uint32_t Rotation = (uint32_t)(Old >> 59);
    return (XorShifted >> Rotation) | (XorShifted << ((0u - Rotation) & 31));
}

static void Seed(uint32_t Value) {
    const uint64_t Mixed = Mix((uint64_t)Value + 0x9E3779B97F4A7C15u);
    State = 0;
    Increment = (Mix(Mixed) << 1) | 1u;
    Next();
    State += Mixed;
    Next();
}

static uint32_t Below(uint32_t Bound) {
    uint64_t Product = (uint64_t)Next() * Bound;
    uint32_t Low = (uint32_t)Product;
    if (Low < Bound) {
        const uint32_t Threshold = (0u - Bound) % Bound;
        while (Low < Threshold) {
            Product = (uint64_t)Next() * Bound;
            Low = (uint32_t)Product;
        }
    }
    return (uint32_t)(Product >> 32);
}

static int ReadNumber(size_t *Position, size_t Length) {
    int Value = 0;
    while (*Position < Length && InputBuffer[*Position] >= '0' && InputBuffer[*Position] <= '9') {
        Value = Value * 10 + (InputBuffer[(*Position)++] - '0');
    }
    ++*Position; /* the line end */
    return Value;
}

int main(void) {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    struct stat Status;
    if (fstat(STDOUT_FILENO, &Status) != 0) {
        return 1;
    }
    ToCharacterDevice = S_ISCHR(Status.st_mode);

    PUT("Zadej Pocet radku: ");
    EndStatement();
    const ssize_t Length = read(STDIN_FILENO, InputBuffer, sizeof InputBuffer);
    if (Length <= 0) {
        return 1;
    }
    size_t Position = 0;
    const int Rows = ReadNumber(&Position, (size_t)Length);
    PUT("Zadej Pocet sloupcu: ");
    EndStatement();
    const int Columns = ReadNumber(&Position, (size_t)Length);
    if (Rows < 1 || Rows > MaxDimension || Columns < 1 || Columns > MaxDimension) {
        return 1;
    }

    struct timespec Now;
    clock_gettime(CLOCK_MONOTONIC, &Now);
    Seed((uint32_t)((uint64_t)Now.tv_sec * 1000000000u + (uint64_t)Now.tv_nsec));
    for (int Row = 0; Row < Rows; ++Row) {
        for (int Column = 0; Column < Columns; ++Column) {
            Matrix[Row][Column] = (int32_t)Below(50) + 1;
        }
    }

    PUT("Matice A\r\n");
    EndStatement();
    for (int Row = 0; Row < Rows; ++Row) {
        for (int Column = 0; Column < Columns; ++Column) {
            PutField(Matrix[Row][Column], 3);
            PUT(",");
            EndStatement();
        }
        PUT("\r\n");
        EndStatement();
    }

    for (int Column = 0; Column < Columns; ++Column) {
        int32_t Minimum = Matrix[0][Column];
        for (int Row = 1; Row < Rows; ++Row) {
            if (Matrix[Row][Column] < Minimum) {
                Minimum = Matrix[Row][Column];
            }
        }
        Minima[Column] = Minimum;
    }

    PUT("Vektor Sloupcova minima\r\n");
    EndStatement();
    for (int Column = 0; Column < Columns; ++Column) {
        PutField(Minima[Column], 4);
        EndStatement();
    }
    PUT("\r\n");
    EndStatement();

    WriteAll(OutputBuffer, Held);
    return WriteFailed;
}
