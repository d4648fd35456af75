# Shared by the scripts run-tests.sh and run-example.sh (sourced, not run).

# parse_jobs ARGS...: sets jobs from "-j N" (default: the machine's cores);
# ends the script with status 2 on anything else.
parse_jobs() {
  jobs=$(nproc)
  local option OPTIND=1
  while getopts "j:" option; do
    case $option in
    j) jobs=$OPTARG ;;
    *)
      echo "usage: $0 [-j N]" >&2
      exit 2
      ;;
    esac
  done
  if [ $OPTIND -le $# ]; then
    echo "usage: $0 [-j N]" >&2
    exit 2
  fi
  if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
    echo "$0: -j needs a positive number, not '$jobs'" >&2
    exit 2
  fi
}

# report_catchment_skip BUILD_DIR: the cases on the real catchment need the
# shared data folder that the build was configured with; CTest reports them as
# skipped without it, and this says why and how to run them.
report_catchment_skip() {
  local data
  data=$(sed -n 's/^TAVRO_UPPER_MOSELLE_DATA:PATH=//p' "$1/CMakeCache.txt" 2>/dev/null)
  if [ ! -d "$data/grids" ]; then
    echo "== the catchment cases (upper_moselle_*) were skipped: the shared data folder was not found at ${data:-<not configured>}"
    echo "   to run them: TAVRO_CMAKE_ARGS=-DTAVRO_UPPER_MOSELLE_DATA=/path/to/upper-moselle scripts/run-tests.sh"
  fi
}
