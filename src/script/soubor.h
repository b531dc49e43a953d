#pragma once

#include <string>

#include "util/version.h"

// The connection keys as the script file itself holds them. While the shop's own files supply
// the connection (TSoubor::AccessLoaded) the script's keys do not apply, but they are what a save
// writes back: the shop's login must not end up in every script the editor saves.
struct TScriptConnection {
  std::string Server, FTPServer, LocalPath, RemotePath, FTPRemotePath;
  std::string UserName, Password, Proxy, FTPPort, HTTPPort;
  bool UseProxy = false;
  bool Passive = false;
};

// Connection settings of the loaded script and a few script-level facts. The shop's own INI
// files, when present, override the connection keys of the script file (AccessLoaded).
struct TSoubor {
  std::string FileName;       // file the script was loaded from
  std::string Server;         // web server of the shop
  std::string FTPServer;      // FTP server
  std::string LocalPath;      // local folder of the shop's data
  std::string RemotePath;     // path of the shop on the web server
  std::string FTPRemotePath;  // path of the shop on the FTP server
  bool UseProxy = false;
  std::string Proxy;
  std::string HTTPPort;  // proxy port for HTTP
  std::string FTPPort;   // proxy port for FTP
  std::string UserName;  // FTP user name
  std::string Password;  // FTP password
  bool Passive = false;  // passive FTP transfers
  bool DialUpEnabled = false;
  bool AutoDial = false;
  bool Encrypting = false;
  std::string DialUpPassword;
  std::string DialUpUserName;
  std::string DialUpName;
  std::string ShopPassword;  // the shop administrator's password, put into link calls
  // SHA-256 fingerprints of server certificates accepted without an authority (server.ini).
  std::string TlsPins;
  // An SFTP server's account (server.ini): a private key file (native path, resolved), its
  // passphrase, and SHA-256 fingerprints of the server's key accepted beside known_hosts.
  std::string SftpKeyFile;
  std::string SftpKeyPassphrase;
  std::string SftpHostKeyPins;
  bool AccessLoaded = false;    // the shop's INI files were read: script connection keys ignored
  TScriptConnection ScriptOwn;  // what the file said, applied or not
  TVersion ClientVersion{2, 0, 0, ""};
  std::string Title;
  bool HasGroups = false;
};
