# A fault inside the check: the module it runs its programs with raises.
mkdir -p pyfault
printf 'def run(*args, **kw):\n    raise RuntimeError("planted")\n' > pyfault/subprocess.py
export PYTHONPATH=$PWD/pyfault
