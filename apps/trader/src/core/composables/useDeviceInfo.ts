import { ref } from 'vue'
import { invoke, isInHost } from '@/host'
import { useAuthStore } from '../stores/auth'
import { log } from '../log'

/** What the host's `get_device_info` answers. */
export interface DeviceInfo {
  os_name: string
  os_version: string
  os_type: string
  arch: string
  hostname: string
  locale: string | null
  hardware_id: string
  [field: string]: unknown
}

export function useDeviceInfo() {
  const deviceInfo = ref<DeviceInfo | null>(null)
  const isLoading = ref(false)
  const error = ref<string | null>(null)
  const isDesktopHost = isInHost()

  async function getDeviceInfo(): Promise<DeviceInfo | null> {
    if (!isInHost()) {
      error.value = 'Not running inside the desktop host'
      return null
    }
    isLoading.value = true
    error.value = null
    try {
      const info = await invoke<DeviceInfo>('get_device_info')
      deviceInfo.value = info
      return info
    } catch (e) {
      error.value = (e as Error)?.message || (typeof e === 'string' && e) || 'Failed to get device info'
      log.error('Error getting device info:', e)
      return null
    } finally {
      isLoading.value = false
    }
  }

  async function getPublicIP(): Promise<string | null> {
    try {
      return await useAuthStore().getPublicIp()
    } catch (e) {
      log.error('Error getting public IP:', e)
      return null
    }
  }

  return { isDesktopHost, getDeviceInfo, deviceInfo, isLoading, error, getPublicIP }
}
