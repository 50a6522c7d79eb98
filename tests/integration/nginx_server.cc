/*
 * Starts a real nginx on a free loopback port for the integration tests. The constructor writes a
 * configuration that keeps the logs, pid and temporary files in a temporary directory. It then
 * forks, runs nginx in the foreground and waits until the port accepts connections. The destructor
 * sends SIGTERM and reaps the process, and requests() reads back the request lines nginx wrote to
 * its access log.
 */
#include "nginx_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "loopback_servers.h"

namespace qor::testing {
namespace {

// A port the system just handed out and released; nginx binds it a moment later.
std::uint16_t free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Binding to port 0 makes the system assign a free port, which getsockname reports in network
  // byte order.
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free port");
  }
  ::close(s);
  return ntohs(address.sin_port);
}

bool accepts(std::uint16_t port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // Only whether the TCP connection succeeds matters; nothing is sent.
  const bool connected = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(s);
  return connected;
}

}  // namespace

NginxServer::NginxServer(const TestCertificates& certificates, const std::string& extra)
    : root_(dir_.path() / "www"), port_(free_port()) {
  const auto d = dir_.path().string();
  std::filesystem::create_directories(root_);
  std::filesystem::create_directories(dir_.path() / "tmp");
  // daemon off and master_process off keep nginx in the forked process itself, so pid_ is the
  // server that SIGTERM and waitpid reach.
  std::ofstream(dir_.path() / "nginx.conf")
      << "daemon off;\n"
         "master_process off;\n"
         "pid "
      << d
      << "/nginx.pid;\n"
         "error_log "
      << d
      << "/error.log;\n"
         "events { worker_connections 64; }\n"
         "http {\n"
         "  access_log "
      << d
      << "/access.log;\n"
         "  client_body_temp_path "
      << d
      << "/tmp/body;\n"
         "  proxy_temp_path "
      << d
      << "/tmp/proxy;\n"
         "  fastcgi_temp_path "
      << d
      << "/tmp/fastcgi;\n"
         "  uwsgi_temp_path "
      << d
      << "/tmp/uwsgi;\n"
         "  scgi_temp_path "
      << d
      << "/tmp/scgi;\n"
         "  types { application/json json; }\n"
         "  default_type application/octet-stream;\n"
         "  server {\n"
         "    listen 127.0.0.1:"
      << port_
      << " ssl;\n"
         "    ssl_certificate "
      << certificates.certificate().string()
      << ";\n"
         "    ssl_certificate_key "
      << certificates.key().string()
      << ";\n"
         "    root "
      << root_.string()
      << ";\n"
         // The substitution filter drops the length, so the body goes out chunked.
         "    location /chunked/ { alias "
      << root_.string()
      << "/; sub_filter_types *;"
         " sub_filter '@@no-such-text@@' ''; }\n"
         "    location /slow/ { alias "
      << root_.string()
      << "/; limit_rate_after 64k;"
         " limit_rate 1k; }\n"
         "    "
      << extra
      << "\n"
         "  }\n"
         "}\n";
  pid_ = ::fork();
  if (pid_ == 0) {
    // nginx ends with the test, and keeps none of its output pipes open.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    // -p sets the prefix for relative paths, and -e sets the error log used before the
    // configuration is read; 127 is the exit status when nginx cannot be executed.
    const std::string conf = d + "/nginx.conf";
    ::execlp("nginx", "nginx", "-q", "-p", d.c_str(), "-e", (d + "/error.log").c_str(), "-c",
             conf.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // If exec failed, the child has already exited and the port never accepts, so this throws after
  // eventually's ten-second default.
  if (pid_ < 0 || !eventually([this] { return accepts(port_); })) {
    throw std::runtime_error("nginx did not start");
  }
}

NginxServer::~NginxServer() {
  // SIGTERM ends nginx and waitpid reaps it, so the child does not outlive this object.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string NginxServer::origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> NginxServer::requests() const {
  std::vector<std::string> lines;
  std::ifstream log(dir_.path() / "access.log");
  for (std::string line; std::getline(log, line);) {
    // With the default combined log format, the first quoted field is the request line, e.g. GET
    // /a.json HTTP/1.1; lines without two quotes are skipped.
    const auto open = line.find('"');
    const auto close = line.find('"', open + 1);
    if (open != std::string::npos && close != std::string::npos) {
      lines.push_back(line.substr(open + 1, close - open - 1));
    }
  }
  return lines;
}

}  // namespace qor::testing
