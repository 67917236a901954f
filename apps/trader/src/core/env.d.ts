/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_ACCOUNT_SERVER_URL?: string
  readonly VITE_IP_ECHO_URL?: string
  readonly VITE_LOOPBACK_DEV_HOST?: string
}
