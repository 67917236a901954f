import { storeToRefs } from 'pinia'
import { useAccountStore } from '../stores/account'
import { useNativeModal } from './useNativeModal'

export function useAccounts() {
  const store = useAccountStore()
  const { accounts, isLoading, meta, account, accountStatus } = storeToRefs(store)
  const { openModal } = useNativeModal()
  return {
    accounts,
    isLoading,
    meta,
    account,
    accountStatus,
    getAccounts: store.getAccounts,
    createAccount: store.createAccount,
    createAccountDemo: store.createAccountDemo,
    updateAccount: store.updateAccount,
    deleteAccount: store.deleteAccount,
    getDetailsAccount: store.getDetailsAccount,
    getByLogin: store.getByLogin,
    fetchAccountStatus: store.fetchAccountStatus,
    openModal,
  }
}
