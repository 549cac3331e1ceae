// Release tool: makes the Ed25519 key pair that signs update descriptions and
// writes the detached signature "upgrade.xml.sig" the update check verifies.
//
//   sign-update keygen SECRET-KEY-FILE      new pair; prints the public key
//   sign-update public SECRET-KEY-FILE      prints the public key again
//   sign-update sign SECRET-KEY-FILE upgrade.xml
//                                           writes upgrade.xml.sig beside it

#include <sodium.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// Returns 1 so that a caller can return it directly as the exit status; stdout stays free for the
// printed key or file name.
int fail(const std::string& message)
{
    std::fprintf(stderr, "sign-update: %s\n", message.c_str());
    return 1;
}

std::string toBase64(const unsigned char* data, size_t size)
{
    // The encoded length counts the terminating NUL: 64 bytes give 88 characters plus one, so the
    // buffer can be read back as a C string.
    std::vector<char> text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL));
    sodium_bin2base64(text.data(), text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    return text.data();
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // A bare "key" lies in ".", "/key" in "/" and "keys/key" in "keys".
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The secret must never land in the source tree, where a commit would publish it.
bool insideSourceTree(const std::string& path)
{
    char folder[PATH_MAX];
    char source[PATH_MAX];
    // The folder is resolved, not the file, because realpath needs an existing path and keygen has
    // yet to create the file. Resolving both sides makes symlinks and ".." compare as the real
    // folder.
    if (!::realpath(folderOf(path).c_str(), folder) || !::realpath(KA_SOURCE_DIR, source))
        return false;
    const std::string f = folder;
    const std::string s = source;
    // The added slash ends the match at a whole folder name: for a tree at /src/ka, /src/ka/keys
    // is inside but /src/ka-keys is not.
    return f == s || f.compare(0, s.size() + 1, s + '/') == 0;
}

// The array is taken by reference so that sizeof yields the full key size here, not that of a
// pointer.
bool readSecret(const std::string& path, unsigned char (&secret)[crypto_sign_SECRETKEYBYTES], std::string& error)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // Any permission bit for group or others refuses the file: 0640 & 077 is 040, while 0600 & 077
    // is 0.
    if (info.st_mode & 077) {
        error = path + " is readable by others; make it mode 0600 first";
        return false;
    }
    std::ifstream stream(path);
    std::string text;
    std::getline(stream, text);
    size_t length = 0;
    // No characters are ignored and no end pointer is passed, so trailing text is an error;
    // getline has already dropped keygen's newline. The length check rejects valid base64 of
    // another size, such as a 32-byte public key.
    if (sodium_base642bin(secret, sizeof(secret), text.c_str(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL)
            != 0
        || length != sizeof(secret)) {
        error = path + " does not hold a secret key made by sign-update keygen";
        return false;
    }
    return true;
}

int keygen(const std::string& path)
{
    if (insideSourceTree(path))
        return fail("refusing to write the secret key inside the source tree: " + path);
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(publicKey, secret);
    // Created with mode 0600 and never over an existing key.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(path + ": " + std::strerror(errno));
    const std::string text = toBase64(secret, sizeof(secret)) + "\n";
    sodium_memzero(secret, sizeof(secret));
    // A short write counts as failure, and the public key is printed only once the secret has been
    // written and synced.
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written)
        return fail(path + ": " + std::strerror(errno));
    std::printf("%s\n", toBase64(publicKey, sizeof(publicKey)).c_str());
    return 0;
}

int printPublic(const std::string& path)
{
    unsigned char secret[crypto_sign_SECRETKEYBYTES];
    std::string error;
    if (!readSecret(path, secret, error))
        return fail(error);
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_ed25519_sk_to_pk(publicKey, secret);
    sodium_memzero(secret, sizeof(secret));
    std::printf("%s\n", toBase64(publicKey, sizeof(publicKey)).c_str());
    return 0;
}

int sign(const std::string& keyPath, const std::string& descriptionPath)
{
    unsigned char secret[crypto_sign_SECRETKEYBYTES];
    std::string error;
    if (!readSecret(keyPath, secret, error))
        return fail(error);
    // Binary mode, since the signature covers the exact bytes: changing even a line ending after
    // signing makes it invalid.
    std::ifstream stream(descriptionPath, std::ios::binary);
    if (!stream)
        return fail(descriptionPath + ": " + std::strerror(errno));
    const std::string description((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(description.data()),
                         description.size(), secret);
    sodium_memzero(secret, sizeof(secret));
    const std::string signaturePath = descriptionPath + ".sig";
    std::ofstream out(signaturePath, std::ios::binary | std::ios::trunc);
    out << toBase64(signature, sizeof(signature)) << "\n";
    out.flush();
    // One check covers open, write and flush, because a failed stream ignores later output and
    // stays failed.
    if (!out)
        return fail(signaturePath + ": cannot write");
    std::printf("%s\n", signaturePath.c_str());
    return 0;
}
}

int main(int argc, char** argv)
{
    if (sodium_init() < 0)
        return fail("libsodium could not start");
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "keygen" && argc == 3)
        return keygen(argv[2]);
    if (command == "public" && argc == 3)
        return printPublic(argv[2]);
    if (command == "sign" && argc == 4)
        return sign(argv[2], argv[3]);
    std::fprintf(stderr, "usage: sign-update keygen SECRET-KEY-FILE\n"
                         "       sign-update public SECRET-KEY-FILE\n"
                         "       sign-update sign SECRET-KEY-FILE upgrade.xml\n");
    // Status 2 marks wrong usage, 1 a command that failed.
    return 2;
}
