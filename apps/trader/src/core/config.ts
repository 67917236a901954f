// Addresses a build may change (Vite env settings); the defaults point at the
// local trading server that `make run` starts.
const env = import.meta.env

function setting(value: string | undefined, fallback: string): string {
  const v = (value ?? '').trim()
  return v === '' ? fallback : v
}

/** The maker's account server: broker directory and version check. */
export const ACCOUNT_SERVER_URL = setting(env.VITE_ACCOUNT_SERVER_URL, 'http://localhost:8080')

/** Public IP-echo service asked at login (`?format=json` -> {ip}). */
export const IP_ECHO_URL = setting(env.VITE_IP_ECHO_URL, 'http://localhost:8080/ip')

/** host:port of a development trading server reached over plain http. */
export const LOOPBACK_DEV_HOST = setting(env.VITE_LOOPBACK_DEV_HOST, 'localhost:8080')
