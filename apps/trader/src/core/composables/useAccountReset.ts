import { bus } from '../bus'
import { useBalanceStore } from '../stores/balance'
import { log } from '../log'

let listening = false

export function useAccountReset() {
  function resetAllAccountData() {
    log.info('🔄 Resetting all account data...')
    useBalanceStore().resetBalance()
    log.info('✅ All account data reset complete')
  }

  // Once per window: a second call would clear the stores twice per switch.
  function initializeAccountSwitchListener() {
    if (listening) return
    listening = true
    bus.on('account:switch', resetAllAccountData)
  }

  return { resetAllAccountData, initializeAccountSwitchListener }
}
