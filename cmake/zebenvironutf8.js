// The environment of the programs built as WebAssembly that run under node (the tests, the
// command-line program, the benchmark driver): node's own environment, handed to the program as
// UTF-8. Emscripten 3.1.6 gives a program under node a fixed environment of its own (USER, HOME,
// LANG ...) and would copy only each UTF-16 unit's low byte, so a password in an environment
// variable (zebkeyconverter-cli --zeb-password-env) would be missing or arrive changed.
mergeInto(LibraryManager.library, {
  $getEnvStrings__deps: ['$ENV', '$getExecutableName'],
  $getEnvStrings: function() {
    if (!getEnvStrings.strings) {
      var env = {'_': getExecutableName()};
      if (typeof process == 'object' && process.env) {
        for (var name in process.env) env[name] = process.env[name];
      }
      for (var x in ENV) {
        if (ENV[x] === undefined) delete env[x];
        else env[x] = ENV[x];
      }
      var strings = [];
      for (var y in env) strings.push(y + '=' + env[y]);
      getEnvStrings.strings = strings;
    }
    return getEnvStrings.strings;
  },
  environ_sizes_get__deps: ['$getEnvStrings'],
  environ_sizes_get__sig: 'iii',
  environ_sizes_get: function(penviron_count, penviron_buf_size) {
    var strings = getEnvStrings();
    HEAP32[penviron_count >> 2] = strings.length;
    var bufSize = 0;
    strings.forEach(function(string) { bufSize += lengthBytesUTF8(string) + 1; });
    HEAP32[penviron_buf_size >> 2] = bufSize;
    return 0;
  },
  environ_get__deps: ['$getEnvStrings'],
  environ_get__sig: 'iii',
  environ_get: function(__environ, environ_buf) {
    var bufSize = 0;
    getEnvStrings().forEach(function(string, i) {
      var ptr = environ_buf + bufSize;
      var size = lengthBytesUTF8(string) + 1;
      HEAP32[(__environ + i * 4) >> 2] = ptr;
      stringToUTF8(string, ptr, size);
      bufSize += size;
    });
    return 0;
  },
});
