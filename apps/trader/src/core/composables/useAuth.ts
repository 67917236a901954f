import { storeToRefs } from 'pinia'
import { useAuthStore } from '../stores/auth'

export function useAuth() {
  const store = useAuthStore()
  const { loggedUser, token, roles, permissions, loggedWith, isAuthed, loading } = storeToRefs(store)
  return {
    loggedUser,
    token,
    roles,
    permissions,
    loggedWith,
    isAuthed,
    loading,
    login: store.login,
    logout: store.logout,
    can: (action: string, object: string) => store.can(action, object),
    hasRole: (role: string) => store.hasRole(role),
    hasPermission: (object: string, action: string) => store.hasPermission(object, action),
    refreshPermissions: store.refreshPermissions,
  }
}
